#include "engine/fileio/RenderSliceRing.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestralum
{
namespace
{
// Runs the three stages on three threads: decoding writes each slice's number, processing
// adds 1000, encoding records what arrives; encoding gives up after stopAfter slices.
std::vector<float> runStages (int ringSize, long long total, long long stopAfter = -1)
{
    RenderSliceRing ring (ringSize, 1, 4, total);
    std::vector<float> encoded;
    std::thread decoder ([&] {
        for (long long i = 0; i < total; ++i)
        {
            auto* slice = ring.waitFor (RenderSliceRing::decode);
            if (slice == nullptr)
                return;
            slice->setSample (0, 0, (float) i);
            ring.pass (RenderSliceRing::decode);
        }
    });
    std::thread encoder ([&] {
        for (long long i = 0; i < total; ++i)
        {
            auto* slice = ring.waitFor (RenderSliceRing::encode);
            if (slice == nullptr)
                return;
            encoded.push_back (slice->getSample (0, 0));
            if ((long long) encoded.size() == stopAfter)
            {
                ring.stop();
                return;
            }
            ring.pass (RenderSliceRing::encode);
        }
    });
    for (long long i = 0; i < total; ++i)
    {
        auto* slice = ring.waitFor (RenderSliceRing::process);
        if (slice == nullptr)
            break;
        slice->setSample (0, 0, slice->getSample (0, 0) + 1000.0f);
        ring.pass (RenderSliceRing::process);
    }
    encoder.join();
    ring.stop();
    decoder.join();
    return encoded;
}
} // namespace

TEST (RenderSliceRing, EverySliceArrivesOnceAndInOrder)
{
    // Rings smaller, equal to and larger than the run, and runs shorter than a wake batch.
    const std::vector<std::pair<int, long long>> cases { { 1, 5 }, { 2, 7 }, { 4, 3 }, { 8, 8 }, { 32, 5 }, { 32, 1000 }, { 3, 0 } };
    for (const auto& [ringSize, total] : cases)
    {
        SCOPED_TRACE (juce::String (ringSize) + " slices, " + juce::String (total) + " passing");
        const auto encoded = runStages (ringSize, total);
        ASSERT_EQ ((long long) encoded.size(), total);
        for (long long i = 0; i < total; ++i)
            EXPECT_EQ (encoded[(size_t) i], 1000.0f + (float) i);
    }
}

TEST (RenderSliceRing, StoppingReleasesEveryWaitingStage)
{
    // Encoding stops early; decoding and processing, waiting on it, must return.
    const auto encoded = runStages (4, 1000, 3);
    EXPECT_EQ (encoded.size(), 3u);
}

// A cancel from outside reaches a stage stuck waiting for a slice that never comes (a
// decoder held up by a slow disk): the wait ends, and so does every other stage's.
TEST (RenderSliceRing, AStopTestEndsAWaitThatNothingElseWould)
{
    RenderSliceRing ring (4, 1, 4, 100);
    std::atomic<bool> cancel { false };
    std::atomic<bool> encoderReturned { false };
    std::thread encoder ([&] {
        ring.waitFor (RenderSliceRing::encode);
        encoderReturned = true;
    });

    // No slice ever comes: a wait the cancel did not reach would never end.
    const test::Watchdog watchdog ("waits that only a cancel ends", 30000 * test::kWatchdogScale);
    std::thread canceller ([&] {
        juce::Thread::sleep (50);
        cancel = true;
    });
    EXPECT_EQ (ring.waitFor (RenderSliceRing::process, [&] { return cancel.load(); }), nullptr);
    EXPECT_TRUE (cancel.load());
    canceller.join();
    encoder.join();
    EXPECT_TRUE (encoderReturned.load());
    EXPECT_EQ (ring.waitFor (RenderSliceRing::decode), nullptr);
}

} // namespace kestralum
