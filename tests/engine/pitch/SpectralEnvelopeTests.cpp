/*
 * Checks SpectralEnvelope on spectra whose values are in natural-log units, with each fixture test
 * preparing it at 44.1 kHz for 513 bins. compute turns a spectrum and a pitch hint in Hz into a
 * smooth envelope, and warp rescales that envelope along the bin axis by a factor and sharpens or
 * flattens its contrast by a character amount. Calls made before prepare must leave the output
 * buffer untouched.
 */
#include "engine/pitch/SpectralEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum
{
namespace
{
constexpr double sampleRate = 44100.0;

// Floor plus a Gaussian of the given height and bin width centred at bin centre; for example
// centre 40, width 6, height 3 and floor -4 give -1 at bin 40 and about -4 by bin 70.
std::vector<float> gaussianBump (int bins, float centre, float width, float height, float floor)
{
    std::vector<float> v ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        v[(size_t) k] = floor + height * std::exp (-0.5f * std::pow (((float) k - centre) / width, 2.0f));
    return v;
}

// std::max_element keeps the first of equal maxima, so ties resolve to the lowest bin.
int argMax (const std::vector<float>& v)
{
    return (int) (std::max_element (v.begin(), v.end()) - v.begin());
}

class SpectralEnvelopeTest : public ::testing::Test
{
protected:
    void SetUp() override { envelope.prepare (10, sampleRate); }

    SpectralEnvelope envelope;
    // Must match what prepare (10, ...) yields; the first test asserts it before relying on it.
    int bins = 513;
};
} // namespace

TEST_F (SpectralEnvelopeTest, FlatSpectrumGivesFlatEnvelope)
{
    ASSERT_EQ (envelope.getNumBins(), bins);
    const std::vector<float> flat ((size_t) bins, -2.5f);
    std::vector<float> out ((size_t) bins, 0.0f);
    // A flat input must come back flat whatever the hint, including a hint of 0.
    for (float hint : { 0.0f, 220.0f, 1000.0f })
    {
        envelope.compute (flat.data(), out.data(), hint);
        for (float v : out)
            ASSERT_NEAR (v, -2.5f, 1.0e-4f) << "hint " << hint;
    }
}

TEST_F (SpectralEnvelopeTest, SmoothsHarmonicsButKeepsTheFormant)
{
    // Harmonics every 10 bins (430 Hz) under a formant bump: the envelope must follow the
    // bump and lose the harmonic ripple.
    const auto shape = gaussianBump (bins, 60.0f, 25.0f, 3.0f, -6.0f);
    std::vector<float> comb ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        comb[(size_t) k] = shape[(size_t) k] + 2.0f * std::cos (6.2831853f * (float) k / 10.0f);
    std::vector<float> out ((size_t) bins);
    envelope.compute (comb.data(), out.data(), 430.7f);

    EXPECT_NEAR (argMax (out), 60, 3);
    float worst = 0.0f;
    // Bins near the ends are left out of the comparison.
    for (int k = 20; k < 200; ++k)
        worst = std::max (worst, std::abs (out[(size_t) k] - shape[(size_t) k]));
    EXPECT_LT (worst, 0.3f) << "ripple of 2.0 should be smoothed away";
}

TEST_F (SpectralEnvelopeTest, WarpMovesAndShapesTheEnvelope)
{
    const auto env = gaussianBump (bins, 40.0f, 6.0f, 3.0f, -4.0f);
    std::vector<float> out ((size_t) bins);

    // Factor 1 with character 0 must reproduce the input exactly.
    envelope.warp (env.data(), out.data(), 1.0f, 0.0f);
    for (int k = 0; k < bins; ++k)
        ASSERT_FLOAT_EQ (out[(size_t) k], env[(size_t) k]);

    // Factor 2 moves bin k to bin 2k, so the bump's peak goes from 40 to 80 with its height kept.
    envelope.warp (env.data(), out.data(), 2.0f, 0.0f);
    EXPECT_EQ (argMax (out), 80);
    EXPECT_NEAR (out[80], env[40], 1.0e-5f);

    envelope.warp (env.data(), out.data(), 0.5f, 0.0f);
    EXPECT_EQ (argMax (out), 20);

    // Character deepens the contrast, with the boost capped at 0.7 (natural log).
    envelope.warp (env.data(), out.data(), 1.0f, 1.0f);
    EXPECT_NEAR (out[40], env[40] + 0.7f, 1.0e-5f);
    EXPECT_LT (out[300], env[300]);

    // Character -1 flattens: peak and (shallow) valley both land on the mean.
    envelope.warp (env.data(), out.data(), 1.0f, -1.0f);
    // The bump is 3 above the floor, so dropping more than 2 shows that most of the contrast is
    // gone.
    EXPECT_LT (out[40], env[40] - 2.0f);
    EXPECT_NEAR (out[40], out[300], 1.0e-4f);
}

// Outputs preloaded with 7 must still read 7 after both calls.
TEST (SpectralEnvelope, DoesNothingBeforePrepare)
{
    SpectralEnvelope envelope;
    std::vector<float> in (513, 1.0f), out (513, 7.0f);
    envelope.compute (in.data(), out.data(), 200.0f);
    envelope.warp (in.data(), out.data(), 1.5f, 0.5f);
    EXPECT_EQ (out[0], 7.0f);
    EXPECT_EQ (out[512], 7.0f);
}

} // namespace kestralum
