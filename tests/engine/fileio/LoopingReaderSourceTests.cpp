#include "engine/fileio/FilePlayer.h"
#include "engine/fileio/LoopingReaderSource.h"
#include "tests/support/AudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kestralum
{
namespace
{
constexpr int fileLength = 1000;

// A file whose samples say where they are: sample i holds (i + 1) / 2048.
juce::File writeCountingFile()
{
    std::vector<float> samples (fileLength);
    for (int i = 0; i < fileLength; ++i)
        samples[(size_t) i] = (float) (i + 1) / 2048.0f;
    const auto file = test::makeTemporaryFolder ("looping").getChildFile ("count.wav");
    EXPECT_TRUE (test::writeWavFile (file, { samples }, 48000.0));
    return file;
}

std::unique_ptr<LoopingReaderSource> openCountingFile()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* reader = formats.createReaderFor (writeCountingFile());
    return reader != nullptr ? std::make_unique<LoopingReaderSource> (reader) : nullptr;
}

// Reads count samples in blocks of the given size; -1 where a sample is not one of the file's.
std::vector<int> readPositions (LoopingReaderSource& source, int count, int block)
{
    std::vector<int> positions;
    juce::AudioBuffer<float> buffer (1, block);
    for (int done = 0; done < count; done += block)
    {
        const int n = std::min (block, count - done);
        source.getNextAudioBlock ({ &buffer, 0, n });
        for (int i = 0; i < n; ++i)
        {
            const float x = buffer.getSample (0, i) * 2048.0f;
            positions.push_back (std::abs (x - std::round (x)) < 1.0e-3f ? (int) std::round (x) - 1 : -2);
        }
    }
    return positions;
}
} // namespace

// Looping on, the file repeats from its start whatever the block size; switched off, it plays
// to its end and then gives silence.
TEST (LoopingReaderSource, RepeatsTheFileWhileLoopingAndEndsItOtherwise)
{
    for (const int block : { 1, 64, 333, 1000, 2500 })
    {
        SCOPED_TRACE (block);
        auto source = openCountingFile();
        ASSERT_NE (source, nullptr);
        source->setLooping (true);
        EXPECT_TRUE (source->isLooping());

        const auto looped = readPositions (*source, 3 * fileLength + 17, block);
        for (int i = 0; i < (int) looped.size(); ++i)
            ASSERT_EQ (looped[(size_t) i], i % fileLength) << "sample " << i;
        EXPECT_EQ (source->getNextReadPosition(), 17);

        source->setLooping (false);
        EXPECT_FALSE (source->isLooping());
        const auto ended = readPositions (*source, 2 * fileLength, block);
        for (int i = 0; i < (int) ended.size(); ++i)
            ASSERT_EQ (ended[(size_t) i], 17 + i < fileLength ? 17 + i : -1) << "sample " << i;
        EXPECT_EQ (source->getNextReadPosition(), 17 + 2 * fileLength);

        source->setLooping (true); // back on, past the end: the position reads inside the file
        EXPECT_EQ (source->getNextReadPosition(), 17);
    }
}

// The looping switch is flipped on the message thread while the read-ahead thread and the
// audio thread read it (a sanitizer build checks that they share it safely).
TEST (LoopingReaderSource, SwitchesWhileTheFilePlays)
{
    FilePlayer player;
    player.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (player.loadFile (writeCountingFile()));
    player.play();

    std::atomic<bool> done { false };
    std::thread messageThread ([&]
                               {
                                   for (int i = 0; ! done.load(); ++i)
                                   {
                                       player.setLooping (i % 2 == 0);
                                       std::this_thread::yield();
                                   }
                               });
    juce::AudioBuffer<float> buffer (2, 256);
    float peak = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        player.getNextAudioBlock (buffer, 2, 256);
        peak = std::max (peak, buffer.getMagnitude (0, 256));
    }
    done.store (true);
    messageThread.join();
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LE (peak, 1.0f);
}

} // namespace kestralum
