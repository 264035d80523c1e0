#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/HostThreadCall.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// With the editor open, the block after a program change, a preset browser load or a state
// restore does on the audio thread what every block does: it allocates nothing and calls no
// parameter listener (so takes no listener lock and makes no attachment post a message).
namespace kestralum
{
namespace
{
// Counts the listener calls that arrive on the audio thread, for every parameter and the processor.
struct AudioThreadProbe : juce::AudioProcessorParameter::Listener, juce::AudioProcessorListener
{
    void parameterValueChanged (int, float) override { countIfAudioThread(); }
    void parameterGestureChanged (int, bool) override { countIfAudioThread(); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { countIfAudioThread(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { countIfAudioThread(); }

    void countIfAudioThread()
    {
        if (std::this_thread::get_id() == audioThread.load())
            ++calls;
    }

    std::atomic<std::thread::id> audioThread {};
    std::atomic<int> calls { 0 };
};

struct BlockCost
{
    std::int64_t allocations = 0;
    int listenerCalls = 0;
};

class AudioThreadAfterLoad : public testing::PluginEditorTest
{
protected:
    void SetUp() override
    {
        testing::PluginEditorTest::SetUp();
        editor->addToDesktop (0);
        editor->setVisible (true);
        for (auto* parameter : processor->getParameters())
            parameter->addListener (&probe);
        processor->addListener (&probe);
        processor->prepareToPlay (48000.0, 256);
        runBlockOnAudioThread(); // first block after prepare
        test::pumpMessages (50);
    }

    void TearDown() override
    {
        processor->removeListener (&probe);
        for (auto* parameter : processor->getParameters())
            parameter->removeListener (&probe);
        testing::PluginEditorTest::TearDown();
    }

    // One block on a thread of its own, as a host's audio thread runs it.
    BlockCost runBlockOnAudioThread()
    {
        BlockCost cost;
        const int callsBefore = probe.calls.load();
        std::thread audio ([&] {
            probe.audioThread.store (std::this_thread::get_id());
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            buffer.clear();
            test::AllocationCounter counter;
            processor->processBlock (buffer, midi);
            cost.allocations = counter.count();
            probe.audioThread.store ({});
        });
        audio.join();
        cost.listenerCalls = probe.calls.load() - callsBefore;
        return cost;
    }

    AudioThreadProbe probe;
};
} // namespace

TEST_F (AudioThreadAfterLoad, TheBlockAfterAnyLoadOrRestoreStaysQuiet)
{
    juce::MemoryBlock edited;
    testing::setParameter (*processor, "mix", 0.3f);
    testing::setParameter (*processor, "rootNote", 4.0f);
    processor->getStateInformation (edited);
    const auto restore = [&] { processor->setStateInformation (edited.getData(), (int) edited.getSize()); };

    struct Case
    {
        const char* name;
        std::function<void()> load;
    };
    const Case cases[] {
        { "program change on the message thread", [&] { processor->setCurrentProgram (7); } },
        { "program change from a host thread", [&] { test::callFromHostThread ([&] { processor->setCurrentProgram (12); }); } },
        { "preset browser load", [&] { processor->presetManager->loadPreset (20); } },
        { "restore on the message thread", restore },
        { "restore from a host thread", [&] { test::callFromHostThread (restore); } },
    };

    for (const auto& c : cases)
    {
        c.load();
        for (int block = 0; block < 2; ++block)
        {
            const auto cost = runBlockOnAudioThread();
            EXPECT_EQ (cost.allocations, 0) << c.name << ", block " << block;
            EXPECT_EQ (cost.listenerCalls, 0) << c.name << ", block " << block;
        }
        test::pumpMessages (20);
    }
    EXPECT_FLOAT_EQ (testing::rawParameter (*processor, "rootNote"), 4.0f);
}

} // namespace kestralum
