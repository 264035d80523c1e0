#include "engine/fileio/ReadAheadSource.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestralum
{
namespace
{
constexpr int period = 1 << 23; // counted exactly in a float

// A source whose every sample says where it is: sample p holds p % period + 1, so 0 is silence.
class CountingSource : public juce::PositionableAudioSource
{
public:
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            const auto value = (float) ((position + i) % period + 1);
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                info.buffer->setSample (c, info.startSample + i, value);
        }
        position += info.numSamples;
    }
    void setNextReadPosition (juce::int64 newPosition) override { position = newPosition; }
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return juce::int64 { 1 } << 40; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

private:
    juce::int64 position = 0;
};
} // namespace

// Forward seeks within what is read ahead while the audio thread copies: every block is one
// run of the source, then silence where the reader has not got to yet. A reader that refills the ring behind a seek writes into the copy.
// The copies go on until the reader has supplied enough of them, however busy the machine is.
TEST (ReadAheadSource, ForwardSeeksWithinTheReadAheadKeepEachBlockContinuous)
{
    constexpr int ringFrames = 8192, block = 4096, blocks = 20000, soundBlocksWanted = 200;
    const test::Watchdog watchdog ("forward seeks within the read-ahead", 60000 * test::kWatchdogScale);
    ReadAheadSource source (std::make_unique<CountingSource>(), "read-ahead test", 2, ringFrames);
    ASSERT_TRUE (source.isReading());
    source.prepareToPlay (block, 48000.0);

    std::atomic<bool> done { false };
    std::thread seeker ([&] {
        for (int i = 0; ! done.load(); i = (i + 1) % 3000)
        {
            source.setNextReadPosition (source.getNextReadPosition() + 64 + (i * 977) % 3000);
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, block);
    int brokenBlocks = 0, soundBlocks = 0;
    for (int b = 0; b < blocks || soundBlocks < soundBlocksWanted; ++b)
    {
        source.getNextAudioBlock ({ &buffer, 0, block });
        bool broken = buffer.getSample (0, 0) != buffer.getSample (1, 0);
        int i = 1;
        for (; i < block && buffer.getSample (0, i) != 0.0f; ++i)
        {
            const auto expected = (float) ((int) buffer.getSample (0, i - 1) % period + 1);
            broken = broken || buffer.getSample (0, i) != expected || buffer.getSample (1, i) != expected;
        }
        for (; i < block; ++i)
            broken = broken || buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f;
        soundBlocks += buffer.getSample (0, 0) != 0.0f ? 1 : 0;
        brokenBlocks += broken ? 1 : 0;
    }
    done.store (true);
    seeker.join();

    EXPECT_EQ (brokenBlocks, 0);
}

} // namespace kestralum
