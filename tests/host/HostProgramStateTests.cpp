#include "tests/host/HostedPlugin.h"

#include <string>
#include <thread>

// Program changes and state restores as a host makes them: whatever thread a program
// change arrives on, and whatever follows it, the values the host shows are the plug-in's.
namespace kestralum::test
{
namespace
{
int parameterIndex (const char* id)
{
    for (int i = 0; i < kNumExpectedParameters; ++i)
        if (juce::String (kExpectedParameters[i].id) == id)
            return i;
    return -1;
}

float normalised (const char* id, double value)
{
    const auto& p = kExpectedParameters[parameterIndex (id)];
    return (float) ((value - p.minimum) / (p.maximum - p.minimum));
}

// Whether the plug-in's own document inside a host's saved state marks its program edited.
bool savedAsEdited (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return false;
    juce::MemoryBlock ours;
    if (! ours.fromBase64Encoding (component->getAllSubText().trim()))
        return false;
    return std::string (static_cast<const char*> (ours.getData()), ours.getSize()).find ("dirty=\"1\"") != std::string::npos;
}

enum class ProgramRoute
{
    hostMessageThread,    // the plug-in's own message thread is elsewhere, as in a host with no editor open
    hostBackgroundThread, // the host queues the change and hands it over from its timer
    pluginMessageThread   // an open editor makes the host's thread the plug-in's message thread
};

class HostProgramChange : public HostedPlugin, public ::testing::WithParamInterface<ProgramRoute>
{
};
} // namespace

TEST_P (HostProgramChange, HostSeesEveryValueOfTheNewProgram)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (GetParam() == ProgramRoute::pluginMessageThread)
    {
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    runHost (100);

    for (const auto* name : { "Neon Lead", "Crystal Voice", "Init" })
    {
        const int program = findProgram (name);
        ASSERT_GE (program, 0) << name;
        if (GetParam() == ProgramRoute::hostBackgroundThread)
            std::thread ([&] { plugin->setCurrentProgram (program); }).join();
        else
            plugin->setCurrentProgram (program);
        runHost (200);
        EXPECT_EQ (parametersHostSeesWrong(), juce::String()) << "after " << name;
    }
    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (Routes, HostProgramChange,
                          ::testing::Values (ProgramRoute::hostMessageThread, ProgramRoute::hostBackgroundThread,
                                             ProgramRoute::pluginMessageThread));

// A host reopening a session sends the last program it chose, then restores the saved state.
TEST_F (HostedPlugin, EditsAfterAHostProgramSurviveReopening)
{
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    const int neonLead = findProgram ("Neon Lead");
    ASSERT_GE (neonLead, 0);
    plugin->setCurrentProgram (neonLead);
    runHost (200);

    auto& parameters = plugin->getParameters();
    parameters[parameterIndex ("rootNote")]->setValueNotifyingHost (normalised ("rootNote", 4));
    parameters[parameterIndex ("pitchShift")]->setValueNotifyingHost (normalised ("pitchShift", 5));
    parameters[parameterIndex ("mix")]->setValueNotifyingHost (0.5f);
    runHost (200);
    juce::MemoryBlock session;
    plugin->getStateInformation (session);

    plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    plugin->setCurrentProgram (neonLead);
    plugin->setStateInformation (session.getData(), (int) session.getSize());
    runHost (300);

    auto& reopened = plugin->getParameters();
    EXPECT_EQ (reopened[parameterIndex ("rootNote")]->getCurrentValueAsText(), "E");
    EXPECT_EQ (reopened[parameterIndex ("pitchShift")]->getCurrentValueAsText(), "+5.00 st");
    EXPECT_EQ (reopened[parameterIndex ("mix")]->getCurrentValueAsText(), "50 %");
    EXPECT_EQ (parametersHostSeesWrong(), juce::String());
}

// A stand-in for a validator's randomised state run: every automatable parameter, the
// program among them, gets a random value in random order; after a save, more random
// changes and a restore, the host sees what it saw before, and that is the plug-in's state.
TEST_F (HostedPlugin, RandomValuesWithProgramChangesThenRestore)
{
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    juce::Array<juce::AudioProcessorParameter*> automatable;
    for (auto* parameter : plugin->getParameters())
        if (parameter->isAutomatable() && ! parameter->getName (100).startsWith ("MIDI CC"))
            automatable.add (parameter);
    ASSERT_TRUE (automatable.contains (programParameter()));

    for (const juce::int64 seed : { (juce::int64) 0x5eed, (juce::int64) 1, (juce::int64) 0xc0ffee })
    {
        juce::Random random (seed);
        for (int round = 0; round < 2; ++round)
        {
            auto order = automatable;
            for (int i = order.size() - 1; i > 0; --i)
                order.swap (i, random.nextInt (i + 1));
            // The host's own thread hands each value over at once; another thread's wait for its timer.
            const auto setAll = [&] {
                for (auto* parameter : order)
                    parameter->setValueNotifyingHost (random.nextFloat());
            };
            if (round == 0)
                setAll();
            else
                std::thread (setAll).join();
            runHost (150);
            ASSERT_EQ (parametersHostSeesWrong(), juce::String()) << "seed " << seed << " round " << round;

            juce::StringArray before;
            for (int i = 0; i < kNumExpectedParameters; ++i)
                before.add (plugin->getParameters()[i]->getCurrentValueAsText());
            juce::MemoryBlock state;
            plugin->getStateInformation (state);

            for (auto* parameter : automatable)
                if (parameter != programParameter())
                    parameter->setValueNotifyingHost (random.nextFloat());
            runHost (50);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            runHost (150);

            for (int i = 0; i < kNumExpectedParameters; ++i)
                EXPECT_EQ (plugin->getParameters()[i]->getCurrentValueAsText(), before[i])
                    << kExpectedParameters[i].id << " seed " << seed << " round " << round;
            ASSERT_EQ (parametersHostSeesWrong(), juce::String()) << "seed " << seed << " round " << round;
        }
    }
}

TEST_F (HostedPlugin, ReselectingAnEditedProgramReloadsIt)
{
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    const int neonLead = findProgram ("Neon Lead");
    plugin->setCurrentProgram (neonLead);
    runHost (200);
    auto* mix = plugin->getParameters()[parameterIndex ("mix")];
    const auto programMix = mix->getCurrentValueAsText();
    mix->setValueNotifyingHost (0.25f);
    runHost (200);
    ASSERT_EQ (mix->getCurrentValueAsText(), "25 %");

    plugin->setCurrentProgram (neonLead);
    runHost (300);
    EXPECT_EQ (mix->getCurrentValueAsText(), programMix);
    EXPECT_EQ (parametersHostSeesWrong(), juce::String());
}

// A restored state keeps its modified mark as saved: a clean program comes back as that
// program, an edited one as edited, whatever the host does with its program parameter after.
TEST_F (HostedPlugin, ARestoredStateKeepsItsModifiedMark)
{
    plugin->prepareToPlay (48000.0, 512);
    prepared = true;
    const int neonLead = findProgram ("Neon Lead");
    ASSERT_GE (neonLead, 0);
    plugin->setCurrentProgram (neonLead);
    runHost (200);
    juce::MemoryBlock clean;
    plugin->getStateInformation (clean);

    auto* mix = plugin->getParameters()[parameterIndex ("mix")];
    mix->setValueNotifyingHost (0.25f);
    runHost (200);
    juce::MemoryBlock edited;
    plugin->getStateInformation (edited);

    for (int round = 0; round < 2; ++round)
    {
        plugin->setCurrentProgram (findProgram ("Init"));
        runHost (200);
        plugin->setStateInformation (clean.getData(), (int) clean.getSize());
        runHost (300);
        EXPECT_EQ (plugin->getCurrentProgram(), neonLead) << "clean state, round " << round;
        EXPECT_NE (mix->getCurrentValueAsText(), "25 %");

        // An edited state shows the host the program it came from, as a VST 3 program value
        // must lie in 0..1; the host sending that back keeps the edits, and the state saved
        // again still holds them as edits.
        plugin->setStateInformation (edited.getData(), (int) edited.getSize());
        runHost (300);
        EXPECT_EQ (mix->getCurrentValueAsText(), "25 %") << "edited state, round " << round;
        const float program = programParameter()->getValue();
        EXPECT_TRUE (program >= 0.0f && program <= 1.0f) << program;
        plugin->setCurrentProgram (plugin->getCurrentProgram());
        runHost (200);
        EXPECT_EQ (mix->getCurrentValueAsText(), "25 %") << "edited state, round " << round;
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_TRUE (savedAsEdited (again)) << "edited state, round " << round;
    }
}

} // namespace kestralum::test
