#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/HostThreadCall.h"
#include "tests/support/ProcessorFactory.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// What the processor reports to a VST 3 host about programs and values after loads and restores.
namespace kestralum
{
namespace
{
// The VST 3 wrapper's program parameter: its step count is fixed by the program count at
// construction; any value it receives (a host's choice, or after a restore the plug-in's own
// current program) loads the program it maps to unless the plug-in reports that one as current.
struct WrapperProgramParameter
{
    explicit WrapperProgramParameter (KestralumAudioProcessor& p) : processor (p), steps (p.getNumPrograms() - 1) {}

    void receive (double normalised)
    {
        const int program = std::min (steps, (int) (normalised * (steps + 1)));
        if (program != processor.getCurrentProgram())
            processor.setCurrentProgram (program);
    }

    void hostChooses (int program) { receive ((double) program / steps); }
    void syncAfterRestore() { receive ((double) processor.getCurrentProgram() / steps); }

    KestralumAudioProcessor& processor;
    const int steps;
};

float valueOf (KestralumAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

void setValue (KestralumAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct ChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterReports; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programReports;
    }
    std::atomic<int> parameterReports { 0 }, programReports { 0 };
};

class HostProgramReport : public ::testing::Test
{
protected:
    void SetUp() override { PresetManager::getUserPresetFolder().deleteRecursively(); }
    void TearDown() override { PresetManager::getUserPresetFolder().deleteRecursively(); }

    std::unique_ptr<KestralumAudioProcessor> processor = test::makeProcessorAs (juce::AudioProcessor::wrapperType_VST3, false);
};
} // namespace

TEST_F (HostProgramReport, RestoreAfterSavingAPresetBeyondTheHostsListLoadsNothing)
{
    WrapperProgramParameter program (*processor);
    setValue (*processor, "pitchShift", 7.0f);
    ASSERT_TRUE (processor->presetManager->saveUserPreset ("zz Sorts Last"));
    ASSERT_EQ (processor->presetManager->currentIndex.load(), program.steps + 1);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    setValue (*processor, "pitchShift", -3.0f);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    program.syncAfterRestore();
    EXPECT_FLOAT_EQ (valueOf (*processor, "pitchShift"), 7.0f);
    EXPECT_EQ (processor->presetManager->getCurrentPresetName(), "zz Sorts Last");

    // Every program the host knows still loads.
    program.hostChooses (program.steps);
    EXPECT_EQ (processor->presetManager->currentIndex.load(), program.steps);
    program.hostChooses (0);
    EXPECT_EQ (processor->presetManager->currentIndex.load(), 0);
}

TEST_F (HostProgramReport, AnEditedProgramIsNotCurrentSoChoosingItAgainReloads)
{
    WrapperProgramParameter program (*processor);
    program.hostChooses (5);
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    const float programMix = valueOf (*processor, "mix");
    setValue (*processor, "mix", 0.25f);
    EXPECT_EQ (processor->getCurrentProgram(), -1);

    // A restore of the edited sound keeps it, however the wrapper echoes the program back.
    juce::MemoryBlock edited;
    processor->getStateInformation (edited);
    processor->setStateInformation (edited.getData(), (int) edited.getSize());
    // What the host reads back at once must be a program it knows, so its value stays in 0..1.
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    program.syncAfterRestore();
    EXPECT_FLOAT_EQ (valueOf (*processor, "mix"), 0.25f);

    // Hosts keep the program they read and may send it back later (Ardour does, after reopening
    // a session): that must not undo the restored edits.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    program.hostChooses (5);
    EXPECT_FLOAT_EQ (valueOf (*processor, "mix"), 0.25f);

    // Once anything changes, the edited program counts as none again and choosing it reloads.
    setValue (*processor, "rootNote", 2.0f);
    EXPECT_EQ (processor->getCurrentProgram(), -1);
    program.hostChooses (5);
    EXPECT_FLOAT_EQ (valueOf (*processor, "mix"), programMix);
    EXPECT_EQ (processor->getCurrentProgram(), 5);
}

// A load from the interface, on the message thread, reaches the host as a program change
// with every value it changed, and only those: a value the host holds already is not sent again.
TEST_F (HostProgramReport, InterfaceLoadTellsTheHostTheProgramAndEveryChangedValue)
{
    std::vector<float> before;
    for (auto* parameter : processor->getParameters())
        before.push_back (parameter->getValue());
    ChangeCounter host;
    processor->addListener (&host);
    ASSERT_TRUE (processor->presetManager->loadPreset (7));
    int changed = 0;
    for (int i = 0; i < processor->getParameters().size(); ++i)
        changed += processor->getParameters()[i]->getValue() != before[(size_t) i] ? 1 : 0;
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return host.programReports.load() > 0; }));
    EXPECT_GT (changed, 0);
    EXPECT_EQ (host.parameterReports.load(), changed);
    processor->removeListener (&host);
}

// Reporting the values of a fresh load to the host, from the next block and from the message
// thread, is no edit: the program stays current and unmodified.
TEST_F (HostProgramReport, ReportingAFreshLoadDoesNotMarkItEdited)
{
    processor->prepareToPlay (48000.0, 256);
    std::thread ([this] { processor->setCurrentProgram (0); }).join();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    processor->processBlock (buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_FALSE (processor->presetManager->dirty.load());
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

// Whatever thread a load or a restore arrives on, the host never hears of it from the audio
// thread (of a restore from nowhere: the host reads the values after it); a load from a host
// thread is reported on that thread, inside the host's call.
TEST_F (HostProgramReport, LoadsAndRestoresAreNeverReportedFromTheAudioThread)
{
    processor->prepareToPlay (48000.0, 256);
    struct ThreadLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (std::this_thread::get_id() == audioThread.load())
                ++fromAudioThread;
            else if (juce::MessageManager::existsAndIsCurrentThread())
                ++fromMessageThread;
            else
                ++fromOtherThreads;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<std::thread::id> audioThread {};
        std::atomic<int> fromAudioThread { 0 }, fromMessageThread { 0 }, fromOtherThreads { 0 };
    } log;
    processor->addListener (&log);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        log.audioThread.store (std::this_thread::get_id());
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    const auto waitForBlocks = [&] (int count) {
        const int target = blocks.load() + count;
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return blocks.load() >= target; }));
    };

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    for (int round = 0; round < 3; ++round)
    {
        const int before = log.fromMessageThread.load();
        ASSERT_TRUE (processor->presetManager->loadPreset (3 + round));
        EXPECT_GT (log.fromMessageThread.load(), before) << round;
        waitForBlocks (3);

        // Reported inside the host's own call, where the VST 3 wrapper passes each value
        // straight on, so the host's view is right as soon as the call returns.
        const int onHostThreadBefore = log.fromOtherThreads.load();
        test::callFromHostThread ([&] { processor->setCurrentProgram (10 + round); });
        EXPECT_GT (log.fromOtherThreads.load(), onHostThreadBefore) << round;
        EXPECT_EQ (processor->presetManager->currentIndex.load(), 10 + round);
        waitForBlocks (3);

        processor->setStateInformation (state.getData(), (int) state.getSize());
        waitForBlocks (3);
        test::callFromHostThread ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); });
        waitForBlocks (3);
    }
    stop.store (true);
    audio.join();
    processor->removeListener (&log);
    EXPECT_EQ (log.fromAudioThread.load(), 0);
}

// A program change from a host's own thread sounds at once, and the host hears of each value it
// changed before the call returns, once: nothing is reported again later, and reporting it is no edit.
TEST_F (HostProgramReport, AHostThreadLoadIsReportedOnceInsideTheHostsCall)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ChangeCounter host;
    processor->addListener (&host);

    const int neonLead = [&] {
        for (int i = 0; i < processor->getNumPrograms(); ++i)
            if (processor->getProgramName (i) == "Neon Lead")
                return i;
        return -1;
    }();
    ASSERT_GE (neonLead, 0);
    std::vector<float> before;
    for (auto* parameter : processor->getParameters())
        before.push_back (parameter->getValue());
    std::thread ([&] { processor->setCurrentProgram (neonLead); }).join();

    EXPECT_EQ (processor->getCurrentProgram(), neonLead);
    int changed = 0, valuesTheAudioThreadMisses = 0;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            changed += ranged->getValue() != before[(size_t) ranged->getParameterIndex()] ? 1 : 0;
            if (processor->parameters.getRawParameterValue (ranged->getParameterID())->load()
                != ranged->convertFrom0to1 (ranged->getValue()))
                ++valuesTheAudioThreadMisses;
        }
    EXPECT_EQ (valuesTheAudioThreadMisses, 0);
    EXPECT_GT (changed, 0);
    EXPECT_EQ (host.parameterReports.load(), changed);

    processor->processBlock (buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (host.parameterReports.load(), changed);
    EXPECT_FALSE (processor->presetManager->dirty.load());
    EXPECT_EQ (processor->getCurrentProgram(), neonLead);
    processor->removeListener (&host);
}

} // namespace kestralum
