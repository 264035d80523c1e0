/*
 * Tests the file player and recorder that the processor has only as the standalone application.
 * The tests cover which wrapper types get them, how a loaded file replaces the live input, how the
 * player copes with a zero device rate, and whether every output block reaches the recorder
 * without allocating. Each test builds a fresh processor through makeProcessorAs, calls
 * prepareToPlay, then drives processBlock or the player directly. The recorder is started after
 * preparing and stopped to obtain its outcome.
 */
#include "engine/fileio/FilePlayer.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ProcessorFactory.h"
#include "engine/fileio/Recorder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{
using test::makeProcessorAs;

// Sets a parameter in its own units: convertTo0to1 maps the value into the normalised range that
// setValueNotifyingHost takes.
void setValue (KestralumAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (StandaloneIo, OnlyTheStandaloneApplicationHasAFilePlayerAndRecorder)
{
    const auto standalone = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_NE (standalone->filePlayer, nullptr);
    ASSERT_NE (standalone->recorder, nullptr);
    EXPECT_TRUE (standalone->isStandaloneIo);
    EXPECT_EQ (standalone->filePlayer->getReaderThread(), nullptr) << "a file is read only while one is loaded";
    EXPECT_EQ (standalone->recorder->getWriterThread(), nullptr) << "a thread writes only while a recording runs";

    struct Case { juce::AudioProcessor::WrapperType type; bool ioThreads; const char* name; };
    // The second field goes to makeProcessorAs as its second argument. A standalone wrapper with
    // it false stands for the renderer's private processor, which must get no file I/O, so the
    // wrapper type alone does not decide.
    for (const auto c : { Case { juce::AudioProcessor::wrapperType_VST3, true, "VST 3" },
                          Case { juce::AudioProcessor::wrapperType_Standalone, false, "renderer's private processor" },
                          Case { juce::AudioProcessor::wrapperType_Undefined, false, "undefined wrapper" } })
    {
        const auto processor = makeProcessorAs (c.type, c.ioThreads);
        EXPECT_EQ (processor->filePlayer, nullptr) << c.name;
        EXPECT_EQ (processor->recorder, nullptr) << c.name;
        EXPECT_FALSE (processor->isStandaloneIo) << c.name;
    }
}

TEST (StandaloneIo, FileInputReplacesTheLiveInput)
{
    const auto folder = test::makeTemporaryFolder ("standalone");
    const auto file = folder.getChildFile ("tone.wav");
    // One second of constant 0.5 in a single channel, so a peak of 0.5 on the right input can only
    // come from the file being spread to both sides.
    ASSERT_TRUE (test::writeWavFile (file, { std::vector<float> (48000, 0.5f) }, 48000.0));

    const auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor->filePlayer->loadFile (file));
    processor->filePlayer->play();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto peakOfNextBlock = [&] {
        buffer.clear();
        processor->processBlock (buffer, midi);
        // The buffer is cleared before each block, so a nonzero input peak in displayState can
        // only come from the file.
        return processor->displayState.inputPeak[1].load();
    };

    // Source 1 selects the file and 0 the live input; the change takes effect on the next
    // processBlock.
    processor->inputSource = 1;
    peakOfNextBlock(); // the resampler's first samples ramp in
    EXPECT_NEAR (peakOfNextBlock(), 0.5f, 1.0e-3f); // the mono file feeds both sides

    processor->inputSource = 0;
    // Back on the live input, the cleared buffer is all that comes in, so the peak is exactly
    // zero.
    EXPECT_EQ (peakOfNextBlock(), 0.0f);
}

TEST (StandaloneIo, FilePlayerIsPreparedAt44100WhenTheDeviceGivesNoRate)
{
    const auto folder = test::makeTemporaryFolder ("standalone");
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (test::writeWavFile (file, { test::makeSine (1000.0, 48000.0, 48000) }, 48000.0));

    const auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    // The device gives a rate of 0. The file's length is still one second, and the pulled blocks
    // must carry the sine at close to full level rather than silence or a non-finite value.
    processor->prepareToPlay (0.0, 512);
    ASSERT_TRUE (processor->filePlayer->loadFile (file));
    EXPECT_NEAR (processor->filePlayer->getLengthSeconds(), 1.0, 1.0e-3);

    processor->filePlayer->play();
    juce::AudioBuffer<float> buffer (2, 512);
    // Two blocks are pulled and only the second is measured, past the start of playback.
    processor->filePlayer->getNextAudioBlock (buffer, 2, 512);
    processor->filePlayer->getNextAudioBlock (buffer, 2, 512);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.4f);
    EXPECT_TRUE (std::isfinite (buffer.getSample (0, 100)));
}

TEST (StandaloneIo, RecorderGetsEveryOutputBlockAndAMonoOutputTwice)
{
    const auto folder = test::makeTemporaryFolder ("standalone");
    // Each pass builds its own processor, once with a stereo and once with a mono output bus; in
    // both cases the recording must have two channels.
    for (const int outputChannels : { 2, 1 })
    {
        SCOPED_TRACE (outputChannels);
        const auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
        auto layout = processor->getBusesLayout();
        layout.outputBuses.getReference (0) = outputChannels == 1 ? juce::AudioChannelSet::mono()
                                                                   : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor->setBusesLayout (layout));
        // With bypass on, the output is the input as aligned by the processor. The expected data
        // is therefore read from the buffer after processBlock, not taken from the sines.
        setValue (*processor, "bypass", 1.0f); // the aligned input comes out
        processor->prepareToPlay (48000.0, 512);

        const auto file = folder.getChildFile ("take.wav");
        ASSERT_TRUE (processor->recorder->start (file, 48000.0, 0));
        const auto left = test::makeSine (440.0, 48000.0, 512 * 8, 0.5f);
        const auto right = test::makeSine (660.0, 48000.0, 512 * 8, 0.5f);
        test::Channels expected (2);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            buffer.copyFrom (0, 0, left.data() + block * 512, 512);
            buffer.copyFrom (1, 0, right.data() + block * 512, 512);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
            {
                // With a mono output only channel 0 holds the result, so both recorded channels
                // are expected to equal it.
                const int source = outputChannels == 1 ? 0 : c;
                expected[(size_t) c].insert (expected[(size_t) c].end(), buffer.getReadPointer (source),
                                             buffer.getReadPointer (source) + 512);
            }
        }
        const auto outcome = processor->recorder->stop();
        EXPECT_TRUE (outcome.isComplete());
        // 8 blocks of 512 make 4096 frames, so no block was dropped or doubled.
        EXPECT_EQ (outcome.samplesWritten, 512 * 8);

        const auto contents = test::readAudioFile (outcome.file);
        ASSERT_EQ (contents.numChannels(), 2);
        // Guards against a comparison that passes trivially: the expected signal must differ from
        // silence by more than 0.1.
        EXPECT_GT (test::maxDifference (expected[0], std::vector<float> (expected[0].size())), 0.1); // not silence
        EXPECT_LT (test::maxDifference (contents.channels[0], expected[0]), 1.0e-6);
        EXPECT_LT (test::maxDifference (contents.channels[1], expected[1]), 1.0e-6);
        if (outputChannels == 1)
        {
            // For a mono output the two recorded channels must be exact copies.
            EXPECT_EQ (test::maxDifference (contents.channels[0], contents.channels[1]), 0.0);
        }
        // The same file name is used again in the next pass, so the take is removed here.
        ASSERT_TRUE (outcome.file.deleteFile());
    }
}

TEST (StandaloneIo, HandingBlocksToTheRecorderAllocatesNothing)
{
    const auto folder = test::makeTemporaryFolder ("standalone");
    const auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor->recorder->start (folder.getChildFile ("take.wav"), 48000.0, 0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto noise = test::makeNoise (512, 0.3f);
    for (int block = 0; block < 20; ++block)
    {
        buffer.copyFrom (0, 0, noise.data(), 512);
        buffer.copyFrom (1, 0, noise.data(), 512);
        // The counter covers only processBlock, which includes handing the block to the running
        // recorder.
        test::AllocationCounter allocations;
        processor->processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0) << "block " << block;
    }
    // 20 blocks of 512 make 10240 frames, so every block reached the recorder.
    EXPECT_EQ (processor->recorder->stop().samplesWritten, 20 * 512);
}

} // namespace kestralum
