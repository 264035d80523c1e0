#include "engine/PitchShifter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace kestralum
{
namespace
{
constexpr double rate = 48000.0;
constexpr double f0 = 220.0;

struct Spur
{
    double levelDb; // strongest component below the fundamental, relative to it
    double hz;
};

// Blackman-Harris spectrum (sidelobes near -92 dB) of the last 2^15 samples: the strongest
// component between 30 Hz and 92 % of the expected fundamental, relative to the fundamental's peak.
Spur strongestBelowFundamental (const std::vector<float>& x, double fundamentalHz)
{
    constexpr int order = 15;
    constexpr int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * (size_t) n, 0.0f);
    const size_t start = x.size() - (size_t) n;
    for (int i = 0; i < n; ++i)
    {
        const double t = 2.0 * juce::MathConstants<double>::pi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        buffer[(size_t) i] = (float) w * x[start + (size_t) i];
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);

    const auto hzOf = [] (int k) { return k * rate / n; };
    double fundamental = 0.0, spur = 0.0, spurHz = 0.0;
    for (int k = 1; k < n / 2; ++k)
    {
        const double hz = hzOf (k), m = buffer[(size_t) k];
        if (std::abs (hz - fundamentalHz) < 0.03 * fundamentalHz)
            fundamental = std::max (fundamental, m);
        else if (hz >= 30.0 && hz <= 0.92 * fundamentalHz && m > spur)
        {
            spur = m;
            spurHz = hz;
        }
    }
    return { 20.0 * std::log10 ((spur + 1.0e-12) / (fundamental + 1.0e-12)), spurHz };
}

struct PurityCase
{
    bool vowel;
    int semitones;
    double boundDb;
};

void PrintTo (const PurityCase& c, std::ostream* os) { *os << (c.vowel ? "vowel" : "sine") << c.semitones; }
} // namespace

class PitchShifterPurity : public ::testing::TestWithParam<PurityCase>
{
};

// A moved bin keeps its own centre but carries the moved frequency, up to a few bins away; the
// overlap-add then leaves an image one hop rate (fs / hop, 187.5 Hz here) below the moved partial.
// The bounds are a few dB above what the shifter achieves; a mapping, phase or window fault
// lands well above them.
TEST_P (PitchShifterPurity, LittleBelowTheShiftedFundamental)
{
    const auto p = GetParam();
    const int n = (int) (1.5 * rate);
    const auto input = p.vowel ? test::makeSungVowel (f0, rate, n) : test::makeSine (f0, rate, n);
    const double ratio = std::pow (2.0, p.semitones / 12.0);

    PitchShifter shifter;
    shifter.prepare (rate);
    std::vector<float> out (input.size());
    for (size_t pos = 0; pos < input.size(); pos += 64)
    {
        const int count = (int) std::min ((size_t) 64, input.size() - pos);
        shifter.setParameters ((float) ratio, 1.0f, 0.0f, (float) f0);
        shifter.process (input.data() + pos, out.data() + pos, count);
    }

    const auto spur = strongestBelowFundamental (out, f0 * ratio);
    EXPECT_LT (spur.levelDb, p.boundDb) << spur.levelDb << " dB at " << spur.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Shifts, PitchShifterPurity,
                          ::testing::Values (PurityCase { false, 3, -42.0 }, PurityCase { false, 7, -20.0 },
                                             PurityCase { false, 12, -11.5 }, PurityCase { false, -5, -54.0 },
                                             PurityCase { true, 3, -35.5 }, PurityCase { true, 7, -26.0 },
                                             PurityCase { true, 12, -24.5 }, PurityCase { true, -5, -34.5 }));

} // namespace kestralum
