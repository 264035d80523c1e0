#include "engine/common/VectorClones.h"
#include "engine/common/VectorLanes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestralum::test
{
struct LaneResults
{
    float sum[8], flushed[8], limited[8];
    bool equalToItself, equalToOther;
};

// Every lane helper called the way the vector loops call them: from a function that is also
// compiled for AVX2. This file is built at the build's own optimisation level, so a build that
// keeps functions out of line (Debug) checks those calls too.
KESTRALUM_VECTOR_CLONES void runLaneHelpers (const float* a, const float* b, LaneResults& r) noexcept
{
    const FloatLanes x = loadLanes (a), y = loadLanes (b);
    storeLanes (r.sum, x + y);
    FloatLanes flushed = x;
    flushBelow (flushed, 0.5f);
    storeLanes (r.flushed, flushed);
    FloatLanes limited = x;
    limitLanes (limited, 2.0f);
    storeLanes (r.limited, limited);
    r.equalToItself = allLanesEqual (x, loadLanes (a));
    r.equalToOther = allLanesEqual (x, y);
}

TEST (VectorLanes, HelpersInsideTheVectorClonesComputeLaneByLane)
{
    const float a[9] = { 0.0f, 1.0f, -0.25f, 2.5f, -3.0f, 0.4999f, -0.5f, 7.0f, 1.0e-20f };
    float b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = a[i + 1];
    b[7] = 8.0f; // one lane differs

    LaneResults r {};
    runLaneHelpers (a + 1, b, r); // a read from an address that is not 32-byte aligned
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        const float x = a[i + 1];
        EXPECT_EQ (r.sum[i], x + b[i]);
        EXPECT_EQ (r.flushed[i], std::abs (x) >= 0.5f ? x : 0.0f);
        EXPECT_EQ (r.limited[i], std::fmin (std::fmax (x, -2.0f), 2.0f));
    }
    EXPECT_TRUE (r.equalToItself);
    EXPECT_FALSE (r.equalToOther);
}
} // namespace kestralum::test
