/*
 * Checks that a ScopeRing, filled by pullFrom draining a SampleFifo, keeps the newest 4096 samples
 * in order and hands them back oldest first through copyLatest. The helpers build runs of
 * consecutive values and read the ring's tail, so a dropped, repeated or misplaced sample shows up
 * as an unequal vector. Each test gets a fresh fifo and a zeroed ring, so nothing carries over
 * between tests.
 */
#include "engine/common/SampleFifo.h"
#include "ui/ScopeRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace kestralum
{
namespace
{

std::vector<float> ramp (int start, int count)
{
    std::vector<float> values ((size_t) count);
    std::iota (values.begin(), values.end(), (float) start);
    return values;
}

std::vector<float> latest (const ScopeRing& ring, int n)
{
    // Prefilled with -1 so any slot that copyLatest leaves unwritten stands out in a comparison.
    std::vector<float> out ((size_t) n, -1.0f);
    ring.copyLatest (out.data(), n);
    return out;
}

struct ScopeRingTest : public ::testing::Test
{
    std::unique_ptr<SampleFifo> fifo = std::make_unique<SampleFifo>();
    std::unique_ptr<ScopeRing> ring = std::make_unique<ScopeRing>(); // value-initialised: all zero
};

TEST_F (ScopeRingTest, KeepsTheNewest4096SamplesInOrderAcrossWrapAround)
{
    int written = 0;

    // Chunks that do not divide the ring size, so the ring wraps mid-chunk.
    for (const int chunk : { 700, 1500, 333, 2900, 4000, 1234 })
    {
        ASSERT_EQ (fifo->push (ramp (written, chunk).data(), chunk), chunk);
        written += chunk;
        ring->pullFrom (*fifo);
        // Each pullFrom must take every sample waiting, not just what fits before the wrap point.
        EXPECT_EQ (fifo->getNumReady(), 0);
    }

    // The chunks add up to 10667 samples, so the ring should hold the values 6571 through 10666.
    EXPECT_EQ (latest (*ring, 4096), ramp (written - 4096, 4096));
    EXPECT_EQ (latest (*ring, 100), ramp (written - 100, 100));

    // Asking for more than the ring holds gives the ring's 4096.
    auto tooMany = std::vector<float> (5000, -1.0f);
    ring->copyLatest (tooMany.data(), 5000);
    EXPECT_EQ (std::vector<float> (tooMany.begin(), tooMany.begin() + 4096), ramp (written - 4096, 4096));
    EXPECT_EQ (tooMany[4096], -1.0f);
}

TEST_F (ScopeRingTest, OnePullDrainsAFullFifoAndKeepsItsNewestSamples)
{
    // capacity - 1 samples is what this test treats as a full fifo; a single pull must drain them
    // all and keep only the last 4096.
    const int waiting = SampleFifo::capacity - 1;
    ASSERT_EQ (fifo->push (ramp (0, waiting).data(), waiting), waiting);

    ring->pullFrom (*fifo);

    EXPECT_EQ (fifo->getNumReady(), 0);
    EXPECT_EQ (latest (*ring, 4096), ramp (waiting - 4096, 4096));
}

TEST_F (ScopeRingTest, StartsSilentAndAnEmptyFifoLeavesItUntouched)
{
    EXPECT_EQ (latest (*ring, 4096), std::vector<float> (4096, 0.0f));

    fifo->push (ramp (1, 10).data(), 10);
    ring->pullFrom (*fifo);
    ring->pullFrom (*fifo);

    // The second pull found the fifo empty, so writeIndex stays at 10 instead of moving on.
    EXPECT_EQ (ring->writeIndex, 10);
    // Asking for 12 after only 10 writes reaches two slots back into the zeroed start, so those
    // two read 0.
    EXPECT_EQ (latest (*ring, 12), (std::vector<float> { 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
}

} // namespace
} // namespace kestralum
