/*
 * Drives one hosted instance of the plug-in, created afresh by the HostedPlugin fixture for each
 * test, through what a VST 3 host asks of it: its description, parameter list, bus layouts,
 * programs, saved state, latency and editor. Parameter expectations come from the shared
 * kNumExpectedParameters and kExpectedParameters tables, indexed in host order. main gives the run
 * a private HOME and sets up the window manager atoms. It then runs every test inside one JUCE GUI
 * initialiser, so the message manager exists for the asynchronous reports some tests wait on.
 */
#include "tests/host/HostedPlugin.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

// Loads the built KESTRALUM.vst3 through JUCE's VST 3 hosting and checks what a host sees.
using kestralum::test::HostedPlugin;

// Name, manufacturer, version and category come from scanning the bundle in SetUp, while the MIDI
// flags and tail length are read from the live instance.
TEST_F (HostedPlugin, DescribesItself)
{
    EXPECT_EQ (description.name, "KESTRALUM");
    EXPECT_EQ (description.manufacturerName, "QUILLFERN");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_TRUE (description.category.contains ("Fx"));
    EXPECT_TRUE (description.category.contains ("Pitch"));
    EXPECT_TRUE (description.category.contains ("Modulation"));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 6.0);
}

TEST_F (HostedPlugin, ParametersInHostOrderWithNamesDefaultsAndTexts)
{
    const auto& parameters = plugin->getParameters();
    // Ours come first, in host order; after them the wrapper lists its program
    // parameter and the MIDI controller parameters that carry pedal and pitch bend.
    ASSERT_GE (parameters.size(), kestralum::test::kNumExpectedParameters);
    // Anything past our own parameters must either be hidden from automation or carry MIDI or
    // Program in its name; a stray automatable extra fails here and prints its name.
    for (int i = kestralum::test::kNumExpectedParameters; i < parameters.size(); ++i)
        EXPECT_FALSE (parameters[i]->isAutomatable() && ! parameters[i]->getName (100).containsIgnoreCase ("MIDI")
                      && ! parameters[i]->getName (100).containsIgnoreCase ("Program"))
            << parameters[i]->getName (100);
    for (int i = 0; i < kestralum::test::kNumExpectedParameters; ++i)
    {
        const auto& expected = kestralum::test::kExpectedParameters[i];
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (100), expected.name) << i;
        // Defaults are compared as the text a user reads, so a changed range that still shows the
        // same default text passes.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected.defaultText) << expected.id;
        EXPECT_TRUE (p->isAutomatable());
    }
    // Index 132 must hold the parameter named Bypass, and it must be the very object the wrapper
    // reports as its bypass parameter, so a reordering fails both checks.
    auto* bypass = parameters[132];
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), bypass);
}

// Mono buses are refused: some hosts declare one and still pass two channels (see HostMonoTrackTests).
TEST_F (HostedPlugin, BusesStayStereoWithAnOptionalInput)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // A refused setBusesLayout must leave the stereo layout in place, which the channel counts
    // that follow confirm.
    EXPECT_FALSE (plugin->setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::create5point1())));
}

TEST_F (HostedPlugin, ProgramsAreNamedPresets)
{
    ASSERT_GE (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getProgramName (0), "Init");
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_TRUE (plugin->getProgramName (i).isNotEmpty()) << i;
}

TEST_F (HostedPlugin, StateRoundTripsEveryParameter)
{
    auto& parameters = plugin->getParameters();
    const int count = kestralum::test::kNumExpectedParameters;
    // Spreads normalised values by 0.37 wrapped into [0, 1): parameter 0 gets 0.37, 1 gets 0.74
    // and 2 gets 0.11, so neighbouring parameters differ.
    for (int i = 0; i < count; ++i)
        parameters[i]->setValueNotifyingHost (std::fmod (0.37f * (float) (i + 1), 1.0f));
    // Texts are saved after the plug-in has snapped stepped values, so the final comparison works
    // for discrete and continuous parameters alike.
    juce::StringArray saved;
    for (int i = 0; i < count; ++i)
        saved.add (parameters[i]->getCurrentValueAsText());

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Resetting to defaults first makes the restore observable; without it an instance that
    // ignored the state would still pass.
    for (int i = 0; i < count; ++i)
        parameters[i]->setValueNotifyingHost (parameters[i]->getDefaultValue());
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), saved[i]) << kestralum::test::kExpectedParameters[i].id;
}

TEST_F (HostedPlugin, ReportsLatencyAndPassesAudio)
{
    plugin->prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // restartComponent arrives asynchronously
    EXPECT_EQ (plugin->getLatencySamples(), 1024);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // With bypass on, the test expects a unit impulse at sample 0 of the first block to reappear
    // unchanged at index 1024, the reported latency.
    bypass->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // Eight blocks collect 4096 samples; index 1024 is the first sample of the third block.
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        if (block == 0)
            buffer.setSample (0, 0, 1.0f);
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    EXPECT_FLOAT_EQ (out[1024], 1.0f);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, OpensAndClosesItsEditor)
{
    ASSERT_TRUE (plugin->hasEditor());
    // The unique_ptr owns the editor, so reset destroys it while the instance is still alive.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);
    editor.reset();
}

// Whole numbers and choices are stepped with one step per value; everything else is continuous.
TEST_F (HostedPlugin, ExportsStepCountsOfWholeNumbersAndChoices)
{
    const std::set<std::string> wholeNumbers { "arpOctaves", "laTune", "laUnison", "lbTune", "lbUnison",
                                               "octave", "unison", "polyphony", "vocBands" };
    const std::set<std::string> steppedFloats { "tolCents" };
    for (int i = 0; i < kestralum::test::kNumExpectedParameters; ++i)
    {
        const auto& expected = kestralum::test::kExpectedParameters[i];
        auto* p = plugin->getParameters()[i];
        // tolCents has step 1 in the table but is expected to be exported as continuous, so it is
        // excluded from the discrete rule.
        const bool discrete = expected.step == 1.0 && steppedFloats.count (expected.id) == 0;
        EXPECT_EQ (p->isDiscrete(), discrete) << expected.id;
        if (discrete)
            EXPECT_EQ (p->getNumSteps(), (int) (expected.maximum - expected.minimum) + 1) << expected.id;
        // The whole-number IDs guard against a table edit that gives one of them a non-unit step.
        if (wholeNumbers.count (expected.id) != 0)
            EXPECT_TRUE (discrete) << expected.id;
    }
    // The wrapper's program parameter comes right after ours and exposes one step per program.
    auto* program = plugin->getParameters()[kestralum::test::kNumExpectedParameters];
    ASSERT_EQ (program->getName (100), "Program");
    EXPECT_TRUE (program->isDiscrete());
    EXPECT_EQ (program->getNumSteps(), plugin->getNumPrograms());
}

// Each run gets its own empty HOME, so the plug-in's user presets and settings start empty.
static void useTemporaryHome()
{
    std::string pattern = "/tmp/kestralum-host-home-XXXXXX";
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a writable
    // string; on failure HOME stays unchanged.
    if (char* dir = mkdtemp (pattern.data()))
        setenv ("HOME", dir, 1);
}

int main (int argc, char** argv)
{
    useTemporaryHome();
    // Before either side of the plug-in boundary looks the atoms up.
    kestralum::test::ensureWindowManagerAtoms();
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        // The initialiser is scoped so that JUCE shuts down after the tests and before HOME is
        // deleted.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }
    juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
    return result;
}
