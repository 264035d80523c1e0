#include "engine/common/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestralum
{

// Against the library's tanh in ulps of the result, over the range a waveshaper and a feedback
// limiter see, from tiny inputs to full saturation.
TEST (FastTanh, StaysWithinTwoUlpsOfTheLibrary)
{
    int worstUlps = 0;
    float worstAt = 0.0f;
    const auto check = [&] (float x) {
        const float expected = std::tanh (x);
        const float got = fastTanh (x);
        const float ulp = std::nextafter (std::abs (expected), 2.0f) - std::abs (expected);
        const int ulps = (int) std::lround (std::abs (got - expected) / ulp);
        if (ulps > worstUlps)
        {
            worstUlps = ulps;
            worstAt = x;
        }
    };
    for (int i = -240000; i <= 240000; ++i)
        check ((float) i * 5.0e-5f);
    for (float x = 1.0e-30f; x < 1.0f; x *= 1.01f)
    {
        check (x);
        check (-x);
    }
    EXPECT_LE (worstUlps, 2) << "at " << worstAt;

    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (50.0f), 1.0f);
    EXPECT_EQ (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

} // namespace kestralum
