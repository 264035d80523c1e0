#include "engine/pitch/GrainShifter.h"
#include "engine/pitch/PitchShifter.h"
#include "tests/support/Measure.h"
#include "tests/support/Vowels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum
{

// Unshifted, the grains put each period back where it was, at the input's level: the output lines
// up with the input delayed by the latency, so the shifter can crossfade between the grains and
// its spectral path without a comb.
TEST (GrainShifter, UnshiftedKeepsTheDelayAndLevelOfTheSpectralPath)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const int latency = PitchShifter::frameSizeFor (rate);
        GrainShifter grains;
        grains.prepare (rate, latency);
        const double f0 = 70.0;
        const auto input = test::makeMaleVowel (f0, rate, (int) (0.8 * rate));
        std::vector<float> out (input.size());
        for (size_t pos = 0; pos < input.size(); pos += 64)
        {
            const int n = (int) std::min ((size_t) 64, input.size() - pos);
            grains.write (input.data() + pos, n);
            grains.render (out.data() + pos, n, (float) f0, 1.0f, 1.0f);
        }
        const int start = (int) (0.4 * rate), length = (int) (0.25 * rate);
        const auto dry = test::slice (input, start - latency, length);
        const auto wet = test::slice (out, start, length);
        EXPECT_EQ (test::crossCorrelationLag (dry, wet, (int) (0.6 * rate / f0)), 0) << rate;
        EXPECT_NEAR (test::rmsDb (wet) - test::rmsDb (dry), 0.0, 1.0) << rate;
    }
}

} // namespace kestralum
