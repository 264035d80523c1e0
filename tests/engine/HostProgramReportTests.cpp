#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/ProcessorFactory.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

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
    program.syncAfterRestore();
    EXPECT_FLOAT_EQ (valueOf (*processor, "mix"), 0.25f);

    program.hostChooses (5);
    EXPECT_FLOAT_EQ (valueOf (*processor, "mix"), programMix);
    EXPECT_EQ (processor->getCurrentProgram(), 5);
}

// A load from the interface, on the message thread, reaches the host as a program change
// with every value; a VST 3 wrapper only passes values on outside the call that changed them.
TEST_F (HostProgramReport, InterfaceLoadTellsTheHostTheProgramAndEveryValue)
{
    ChangeCounter host;
    processor->addListener (&host);
    ASSERT_TRUE (processor->presetManager->loadPreset (7));
    const int numParameters = processor->getParameters().size();
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return host.programReports.load() > 0; }));
    EXPECT_GE (host.parameterReports.load(), numParameters);
    processor->removeListener (&host);
}

// Values the wrapper still holds from a load made off its message thread must not reach the
// host after a restore: the next block reports every current value again, once.
TEST_F (HostProgramReport, FirstBlockAfterARestoreReportsEveryValueOnce)
{
    processor->prepareToPlay (48000.0, 256);
    juce::MemoryBlock state;
    setValue (*processor, "rootNote", 4.0f);
    processor->getStateInformation (state);
    processor->setCurrentProgram (9);
    processor->setStateInformation (state.getData(), (int) state.getSize());

    struct BlockReports : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            if (inBlock)
            {
                ++count;
                wrongValues += value != p->getParameters()[index]->getValue() ? 1 : 0;
            }
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        bool inBlock = false;
        int count = 0, wrongValues = 0;
    } reports;
    processor->addListener (&reports);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 2; ++block)
    {
        buffer.clear();
        reports.inBlock = true;
        processor->processBlock (buffer, midi);
        reports.inBlock = false;
        EXPECT_EQ (reports.count, block == 0 ? processor->getParameters().size() : 0) << block;
        reports.count = 0;
    }
    EXPECT_EQ (reports.wrongValues, 0);
    EXPECT_FLOAT_EQ (valueOf (*processor, "rootNote"), 4.0f);
    processor->removeListener (&reports);
}

// While blocks run, the audio thread refreshes the wrapper before the message thread calls the
// host for every value, so the two never walk the parameters' listeners at the same time.
TEST_F (HostProgramReport, MessageThreadReportsWaitForTheAudioThreadsRefresh)
{
    processor->prepareToPlay (48000.0, 256);
    struct ThreadLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fromMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::mutex mutex;
        std::vector<bool> fromMessageThread;
    } log;

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_TRUE (processor->presetManager->loadPreset (3));
    processor->addListener (&log);
    const auto count = [&] {
        const std::lock_guard<std::mutex> lock (log.mutex);
        return (int) log.fromMessageThread.size();
    };
    const int numParameters = processor->getParameters().size();
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return count() >= 2 * numParameters; }));
    stop.store (true);
    audio.join();
    processor->removeListener (&log);

    const std::lock_guard<std::mutex> lock (log.mutex);
    ASSERT_GE ((int) log.fromMessageThread.size(), 2 * numParameters);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_FALSE (log.fromMessageThread[(size_t) i]) << i;
    for (int i = numParameters; i < 2 * numParameters; ++i)
        EXPECT_TRUE (log.fromMessageThread[(size_t) i]) << i;
}

} // namespace kestralum
