/*
 * Checks the biquad filter and its five design functions by running a sine through a filter and
 * measuring its gain in dB. gainAt renders one second of tone and measures only the second half.
 * The parameterised suite runs each design case at 44.1, 48 and 96 kHz and picks the design
 * function from the case's kind.
 */
#include "engine/tone/Biquad.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestralum
{
namespace
{
// Uses one second of 0.5-amplitude sine and drops the first half so the filter's start-up
// transient does not count. The RMS of the second half is divided by the sine's own RMS,
// 0.5/sqrt(2). At 48 kHz that is samples 24000 to 47999.
double gainAt (const BiquadCoefficients& c, double frequency, double sampleRate)
{
    Biquad filter;
    filter.coefficients = c;
    const int n = (int) sampleRate;
    auto sine = test::makeSine (frequency, sampleRate, n, 0.5f);
    for (auto& v : sine)
        v = filter.process (v);
    return test::gainToDb (test::rms (test::slice (sine, n / 2, n / 2)) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST (Biquad, NewFilterPassesInput)
{
    Biquad filter;
    // A default-constructed Biquad must return each input exactly, with no state or scaling
    // applied.
    EXPECT_EQ (filter.process (0.25f), 0.25f);
    EXPECT_EQ (filter.process (-1.0f), -1.0f);
}

// q is unused by the shelf designs (0 in the table), and gainDb is unused by low-pass and
// high-pass.
struct DesignCase
{
    const char* name;
    int kind; // 0 low-pass, 1 high-pass, 2 peak, 3 high shelf, 4 low shelf
    double frequency, q, gainDb, probeHz, expectedDb, toleranceDb;
};

// Lets gtest print a case by its name in test output.
void PrintTo (const DesignCase& c, std::ostream* os) { *os << c.name; }

class BiquadDesign : public ::testing::TestWithParam<DesignCase>
{
};

TEST_P (BiquadDesign, GainAtProbe)
{
    const auto& p = GetParam();
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        BiquadCoefficients c;
        switch (p.kind)
        {
            case 0: designLowPass (c, fs, p.frequency, p.q); break;
            case 1: designHighPass (c, fs, p.frequency, p.q); break;
            case 2: designPeak (c, fs, p.frequency, p.q, p.gainDb); break;
            case 3: designHighShelf (c, fs, p.frequency, p.gainDb); break;
            // Kind 4 and any other value both fall to the low shelf.
            default: designLowShelf (c, fs, p.frequency, p.gainDb); break;
        }
        EXPECT_NEAR (gainAt (c, p.probeHz, fs), p.expectedDb, p.toleranceDb) << p.name << " at " << fs;
    }
}

// With q 0.7071 both the low-pass and the high-pass sit 3.01 dB down at their cutoff. The
// high-pass falls about 40 dB one decade below it. Tolerances are wider at 18 kHz, 25 Hz and in
// the stop band, where the measured gain settles less exactly.
INSTANTIATE_TEST_SUITE_P (Designs, BiquadDesign,
                          ::testing::Values (DesignCase { "lowpass cutoff", 0, 1000, 0.7071, 0, 1000, -3.01, 0.1 },
                                             DesignCase { "lowpass pass", 0, 1000, 0.7071, 0, 100, 0.0, 0.05 },
                                             DesignCase { "highpass cutoff", 1, 1000, 0.7071, 0, 1000, -3.01, 0.1 },
                                             DesignCase { "highpass stop", 1, 1000, 0.7071, 0, 100, -40.0, 0.5 },
                                             DesignCase { "peak centre", 2, 3200, 0.8, 6.0, 3200, 6.0, 0.05 },
                                             DesignCase { "high shelf top", 3, 5500, 0, -9.0, 18000, -9.0, 0.6 },
                                             DesignCase { "high shelf bottom", 3, 5500, 0, -9.0, 100, 0.0, 0.05 },
                                             DesignCase { "low shelf bottom", 4, 120, 0, 6.0, 25, 6.0, 0.4 },
                                             DesignCase { "low shelf top", 4, 120, 0, 6.0, 5000, 0.0, 0.05 }));

} // namespace kestralum
