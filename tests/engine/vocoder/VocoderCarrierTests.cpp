/*
 * Tests the static VocoderCarrier helpers. One is the buzz oscillator, started from initialNote
 * and stepped by buzzIncrement. The other is the noise generator, which advances a seed passed by
 * reference.
 */
#include "engine/vocoder/VocoderCarrier.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestralum
{

TEST (VocoderCarrier, BuzzBeforeAnyPitchPlaysMidiNote48)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const double increment = VocoderCarrier::buzzIncrement (VocoderCarrier::initialNote, fs);
        double phase = 0.0;
        std::vector<float> buzz ((size_t) fs);
        for (auto& v : buzz)
        {
            v = VocoderCarrier::nextBuzz (phase, increment);
            ASSERT_LE (std::abs (v), 0.5f + 1.0e-6f);
            ASSERT_TRUE (phase >= 0.0 && phase < 1.0);
        }
        // One second of buzz. Its fundamental, searched between 50 and 1000 Hz, must sit within
        // one cent of 130.8128 Hz at every rate.
        const double f0 = test::estimateFundamental (buzz, fs, 50.0, 1000.0);
        EXPECT_NEAR (test::centsBetween (f0, 130.8128), 0.0, 1.0) << fs;
    }
}

TEST (VocoderCarrier, NoiseIsUniformAtHalfScale)
{
    std::uint32_t seed = 0x2545f491u;
    double sum = 0.0, squares = 0.0;
    constexpr int n = 100000;
    for (int i = 0; i < n; ++i)
    {
        const float v = VocoderCarrier::nextNoise (seed);
        ASSERT_GE (v, -0.5f);
        ASSERT_LT (v, 0.5f);
        sum += v;
        squares += (double) v * v;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    // Uniform noise on [−0.5, 0.5) has mean 0 and RMS 0.5/√3, about 0.2887, which these 100000
    // draws must match closely.
    EXPECT_NEAR (std::sqrt (squares / n), 0.5 / std::sqrt (3.0), 0.005);
}

} // namespace kestralum
