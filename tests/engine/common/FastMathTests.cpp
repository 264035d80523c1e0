/*
 * Compares the fastmath helpers and wrapPhase with the standard library over large random samples,
 * using fixed seeds so that failures repeat. Exact results are also checked at special points. The
 * error bound is absolute for atan2 and taken relative to max(1, |ln x|) for log. It is relative
 * for sinPi, while rounding and phase wrapping must match bit for bit.
 */
#include "engine/common/FastMath.h"
#include "engine/pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestralum
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The phase wrap as first written: fmod and two corrections.
float referenceWrap (float x)
{
    constexpr auto piF = (float) pi;
    constexpr auto twoPiF = (float) (2.0 * pi);
    // Shifting by pi before fmod and back afterwards maps x into [-pi, pi). fmod keeps the sign of
    // x, so a negative remainder needs one period added. Example: x = -4 gives fmod(-0.858, 2pi) =
    // -0.858, then +2pi = 5.425, then -pi = 2.283.
    float y = std::fmod (x + piF, twoPiF);
    if (y < 0.0f)
        y += twoPiF;
    return y - piF;
}

TEST (FastMath, Atan2IsWithinThreeTenthsOfAMicroradianAndKeepsTheQuadrants)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-30, 30);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        // y spans magnitudes up to 2^30 and down to tiny values, testing ratios far from 1. Two in
        // three x stay within (-1, 1), and every third is scaled too.
        const float y = std::ldexp (mantissa (rng), exponent (rng));
        const float x = i % 3 == 0 ? std::ldexp (mantissa (rng), exponent (rng)) : mantissa (rng);
        worst = std::max (worst, std::abs ((double) fastmath::atan2 (y, x) - std::atan2 ((double) y, (double) x)));
    }
    EXPECT_LT (worst, 3.0e-7);

    const float special[] = { 0.0f, -0.0f, 1.0f, -1.0f, 1.0e-30f, -3.5f };
    for (float y : special)
        for (float x : special)
        {
            const float fast = fastmath::atan2 (y, x), exact = std::atan2 (y, x);
            EXPECT_NEAR (fast, exact, 3.0e-7f) << y << ", " << x;
            // Zeros must keep their sign: atan2(-0, positive x) is -0, and a zero y with a
            // negative x gives plus or minus pi by the sign of y.
            EXPECT_EQ (std::signbit (fast), std::signbit (exact)) << y << ", " << x;
            if (exact == 0.0f)
            {
                EXPECT_EQ (fast, 0.0f) << y << ", " << x;
            }
        }
}

TEST (FastMath, LogIsWithinAFewRoundingsAndPassesNonFiniteThrough)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> decades (-7.5, 6.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const auto x = (float) std::pow (10.0, decades (rng));
        const double exact = std::log ((double) x);
        // The error is taken relative to |ln x| where that exceeds 1 and absolute below, since the
        // result is near zero around x = 1.
        worst = std::max (worst, std::abs ((double) fastmath::log (x) - exact) / std::max (1.0, std::abs (exact)));
    }
    EXPECT_LT (worst, 3.0e-7);
    EXPECT_EQ (fastmath::log (1.0f), 0.0f);
    EXPECT_EQ (fastmath::log (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (fastmath::log (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastMath, SinPiMatchesSineAndIsZeroOnWholeNumbers)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> values (-520.0, 520.0);
    for (int i = 0; i < 100000; ++i)
    {
        const double x = values (rng);
        const double whole = std::nearbyint (x);
        // For whole k, sin(pi x) = (-1)^k sin(pi (x - k)). Reducing first keeps the reference
        // accurate for |x| up to 520. Example: x = 3.25 gives k = 3, which is odd, so sin(0.25 pi)
        // is negated to give -0.7071.
        const double exact = std::sin (pi * (x - whole)) * (((long long) whole & 1) != 0 ? -1.0 : 1.0);
        // The tolerance is one part in 10^9 of the result, but never below 10^-15 absolute, so
        // results near zero are not held to an impossible bound.
        EXPECT_NEAR (fastmath::sinPi (x), exact, 1.0e-9 * std::max (std::abs (exact), 1.0e-6)) << x;
    }
    for (int k = -8; k <= 8; ++k)
        EXPECT_EQ (fastmath::sinPi ((double) k), 0.0) << k;
    EXPECT_NEAR (fastmath::sinPi (0.5), 1.0, 1.0e-10);
    EXPECT_NEAR (fastmath::sinPi (-2.5), -1.0, 1.0e-10);
}

TEST (FastMath, RoundToIntRoundsHalvesAwayFromZeroLikeLround)
{
    // Halves, and values one float step short of a half, are where rounding halves to even or
    // truncating would differ from lround.
    const float values[] = { 0.0f, 0.49999997f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.4999998f, 7.25f, -7.75f, 300.5f };
    for (float v : values)
        EXPECT_EQ (fastmath::roundToInt (v), (int) std::lround (v)) << v;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> wide (-2000.0f, 2000.0f);
    for (int i = 0; i < 100000; ++i)
    {
        const float v = wide (rng);
        ASSERT_EQ (fastmath::roundToInt (v), (int) std::lround (v)) << v;
    }
}

TEST (FastMath, PhaseWrapRoundsExactlyAsTheFmodWrap)
{
    std::mt19937 rng (9);
    // near spans three periods each way for wrapPhaseNear, and far tests wrapPhase over plus or
    // minus 200.
    std::uniform_real_distribution<float> near (-3.0f * (float) pi, 3.0f * (float) pi);
    std::uniform_real_distribution<float> far (-200.0f, 200.0f);
    for (int i = 0; i < 200000; ++i)
    {
        const float x = near (rng);
        ASSERT_EQ (fastmath::wrapPhaseNear (x), referenceWrap (x)) << x;
        const float y = far (rng);
        ASSERT_EQ (wrapPhase (y), referenceWrap (y)) << y;
    }
    const auto piF = (float) pi;
    // Multiples of pi and both zeros are where a wrap lands on the edge of the range.
    for (float x : { piF, -piF, 2.0f * piF, -2.0f * piF, 3.0f * piF, -3.0f * piF, 0.0f, -0.0f })
        EXPECT_EQ (wrapPhase (x), referenceWrap (x)) << x;
}

} // namespace
} // namespace kestralum
