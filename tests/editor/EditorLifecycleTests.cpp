// The editor as a host treats it: opened and closed many times while the audio thread runs
// and a host thread loads programs and state, rebuilt by a skin change in the middle of it.
#include "editor/HeaderBar.h"
#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/Signals.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kestralum
{
namespace
{
// The test asserts on this value instead of skipping, so a missing display fails it.
const bool windowManagerAtomsReady = test::ensureWindowManagerAtoms();

// Runs processBlock until stopped; counts blocks and non-finite samples.
class AudioThread
{
public:
    explicit AudioThread (KestralumAudioProcessor& p) : processor (p)
    {
        // prepareToPlay runs on the constructing thread before the audio thread starts, so the
        // first processBlock sees a processor prepared for 48 kHz and 256-sample blocks.
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    // Safe to repeat: the destructor calls it again after an explicit stop, and by then joinable()
    // is false.
    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    // Busy-yields until count more blocks than were finished at the call have run; it never
    // returns once the thread has stopped, because blocks no longer grows.
    void waitForBlocks (int count) const
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    // Written only by the audio thread and read by the test thread, hence atomic.
    std::atomic<int> blocks { 0 }, nonFinite { 0 };

private:
    void run()
    {
        // One second (48000 samples) of a sung vowel at 220 Hz, looped as the input.
        const auto voice = test::makeSungVowel (220.0, 48000.0, 48000);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // pos steps by 256 and wraps modulo 47744, so every pos stays below 47744 and pos + 256
        // never passes 48000; after 47616 the next pos is 47872 % 47744 = 128.
        for (int pos = 0; ! stopping.load(); pos = (pos + 256) % (48000 - 256))
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, voice.data() + pos, 256);
            // Every 40th block gets a note-on at sample offset 7, with note 55 plus the block
            // count mod 17, so notes fall in 55 to 71.
            if (blocks.load() % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 55 + blocks.load() % 17, (juce::uint8) 100), 7);
            processor.processBlock (buffer, midi);
            // Cleared after each block so a note-on is delivered only once.
            midi.clear();
            // Output is checked in place, counting each NaN or infinite sample in either channel.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;
            ++blocks;
        }
    }

    KestralumAudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

// Searches only the header bar's direct children for a text button whose text matches exactly.
bool headerShows (const KestralumAudioProcessorEditor& editor, const juce::String& text)
{
    for (auto* child : editor.getHeaderBar()->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return true;
    return false;
}
} // namespace

TEST (EditorLifecycle, OpensClosesAndRebuildsWhileTheHostLoadsProgramsAndTheAudioRuns)
{
    ASSERT_TRUE (windowManagerAtomsReady);
    const auto settings = testing::resetInterfaceSettings();

    // Each wrapper kind runs the whole scenario with its own processor, audio thread and host
    // thread.
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        const auto processor = testing::makeEditorProcessor (standalone);
        // The standalone application ends its start-up on the message thread first.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Only the standalone processor must have ended start-up after the short dispatch loop.
        ASSERT_TRUE (processor->startupEnded || ! standalone);
        AudioThread audio (*processor);

        std::atomic<bool> hostDone { false };
        // 120 rounds of program changes with stride 13, name queries, a state save on rounds 0, 4,
        // 8… and a restore on rounds 5, 11, 17…, so each restore loads state saved one or three
        // rounds earlier and never an empty block.
        std::thread host ([&] {
            juce::MemoryBlock saved;
            for (int round = 0; round < 120; ++round)
            {
                processor->setCurrentProgram ((round * 13) % processor->getNumPrograms());
                processor->getProgramName (round % processor->getNumPrograms());
                if (round % 4 == 0)
                    processor->getStateInformation (saved);
                if (round % 6 == 5)
                    processor->setStateInformation (saved.getData(), (int) saved.getSize());
                std::this_thread::yield();
            }
            hostDone.store (true);
        });

        int editorsOpened = 0;
        // Editors keep opening until the host thread is done and at least six have been made, so
        // open and close overlap the host's work.
        while (! hostDone.load() || editorsOpened < 6)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            auto& kestralumEditor = dynamic_cast<KestralumAudioProcessorEditor&> (*editor);
            for (int tick = 0; tick < 4; ++tick)
            {
                // Odd editors change skin between ticks: editors 1, 3 and 5 apply skins 0, 1 and 2
                // modulo kNumSkins.
                if (tick == 2 && editorsOpened % 2 == 1)
                    applySkin ((editorsOpened / 2) % kNumSkins); // the next tick rebuilds every panel
                testing::tickEditor (kestralumEditor);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
            // Every third editor (0, 3, 6…) is also painted into an image at half scale.
            if (editorsOpened % 3 == 0)
                kestralumEditor.createComponentSnapshot (kestralumEditor.getLocalBounds(), true, 0.5f);
            editor.reset();
            ++editorsOpened;
            // Each iteration adds at least two blocks, which the final check that blocks exceed
            // editorsOpened relies on.
            audio.waitForBlocks (2); // each editor lives across blocks
        }
        host.join();

        // With the host quiet, one more program change shows in a fresh editor.
        const int last = processor->getNumPrograms() - 1;
        // The change comes from another thread and is joined, so it has finished before the editor
        // is created.
        std::thread ([&] { processor->setCurrentProgram (last); }).join();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        testing::tickEditor (dynamic_cast<KestralumAudioProcessorEditor&> (*editor), 2);
        // After two ticks the new editor's header must show the name of the program just set.
        EXPECT_TRUE (headerShows (dynamic_cast<KestralumAudioProcessorEditor&> (*editor), processor->getProgramName (last)));
        EXPECT_EQ (processor->getCurrentProgram(), last);
        editor.reset();

        audio.stop();
        EXPECT_EQ (audio.nonFinite.load(), 0);
        // Strictly greater, since two blocks were awaited for each editor.
        EXPECT_GT (audio.blocks.load(), editorsOpened);
    }
    // The skin is global, so skin 0 is restored for later tests.
    applySkin (0);
}

} // namespace kestralum
