/*
 * Checks PitchShifter against measured properties of its output: latency per sample rate, silence
 * before prepare, parameter clamping, exact delayed pass-through at neutral settings, pitch
 * accuracy, formant behaviour, click-free switching, recovery from non-finite input, and output
 * that is the same for every block size and after reset. Each test prepares a shifter at one rate
 * and feeds it in blocks, calling setParameters before every process call, then measures the
 * output. Harmonic levels come from a Hann-windowed DFT evaluated only at multiples of the
 * fundamental.
 */
#include "engine/pitch/PitchShifter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

// The defaults are the neutral settings, so the empty braces used by the neutral-delay test mean
// pitch and formant ratio 1, character 0 and no pitch hint.
struct Settings
{
    float pitchRatio = 1.0f, formantRatio = 1.0f, character = 0.0f, hintHz = 0.0f;
};

// Parameters are sent again before every block. Only the last block can be short: 44100 samples in
// blocks of 32 give 1378 full blocks and a final block of 4.
std::vector<float> runShifter (PitchShifter& shifter, const std::vector<float>& input, const Settings& s,
                               int blockSize = 32)
{
    std::vector<float> out (input.size());
    for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - pos);
        shifter.setParameters (s.pitchRatio, s.formantRatio, s.character, s.hintHz);
        shifter.process (input.data() + pos, out.data() + pos, n);
    }
    return out;
}

// Always uses a freshly prepared shifter and blocks of 32, which makes it the reference output for
// the block-size and reset tests.
std::vector<float> shift (double sampleRate, const std::vector<float>& input, const Settings& s)
{
    PitchShifter shifter;
    shifter.prepare (sampleRate);
    return runShifter (shifter, input, s);
}

// Largest jump between neighbouring samples from start onward. A click shows up as a jump larger
// than the signal's own steepest slope.
double maxStep (const std::vector<float>& v, int start)
{
    double m = 0.0;
    for (size_t i = (size_t) start + 1; i < v.size(); ++i)
        m = std::max (m, (double) std::abs (v[i] - v[i - 1]));
    return m;
}

// Power of each harmonic of f0 below maxHz (a Hann-windowed DFT at each).
std::vector<double> harmonicPowers (const std::vector<float>& x, double sampleRate, double f0, double maxHz)
{
    // The powers are unnormalised, so only ratios between them are meaningful. With f0 = 196 and
    // maxHz = 5000 it reads harmonics 1 to 25, because 26 × 196 = 5096. The cost is one full pass
    // over x for each harmonic.
    const size_t n = x.size();
    std::vector<double> powers;
    for (int h = 1; h * f0 < maxHz; ++h)
    {
        const double w = twoPi * h * f0 / sampleRate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // This is a symmetric Hann window, since it divides by n - 1, and it is recomputed for
            // every sample of every harmonic.
            const double win = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (n - 1));
            re += win * x[i] * std::cos (w * (double) i);
            im -= win * x[i] * std::sin (w * (double) i);
        }
        powers.push_back (re * re + im * im);
    }
    return powers;
}

// Power-weighted mean frequency of the harmonics: follows the formants.
double harmonicCentroid (const std::vector<float>& x, double sampleRate, double f0, double maxHz)
{
    const auto powers = harmonicPowers (x, sampleRate, f0, maxHz);
    double weighted = 0.0, total = 0.0;
    for (size_t h = 0; h < powers.size(); ++h)
    {
        // Index h is zero-based, so the harmonic it weights sits at (h + 1) × f0.
        weighted += powers[h] * (double) (h + 1) * f0;
        total += powers[h];
    }
    // A silent input has zero total power and yields 0 rather than a division by zero.
    return total > 0.0 ? weighted / total : 0.0;
}

// Spread (standard deviation, dB) of the harmonic levels: the depth of the formant structure.
double levelSpreadDb (const std::vector<float>& x, double sampleRate, double f0)
{
    // This is the population standard deviation of the dB levels. The 1e-30 offset keeps log10
    // finite when a harmonic is silent, and the max with 0 stops rounding from producing the
    // square root of a small negative number.
    const auto powers = harmonicPowers (x, sampleRate, f0, 5000.0);
    double sum = 0.0, sumSquares = 0.0;
    for (double p : powers)
    {
        const double db = 10.0 * std::log10 (p + 1.0e-30);
        sum += db;
        sumSquares += db * db;
    }
    const double mean = sum / (double) powers.size();
    return std::sqrt (std::max (0.0, sumSquares / (double) powers.size() - mean * mean));
}
} // namespace

TEST (PitchShifter, LatencyIsTheFrameLength)
{
    PitchShifter shifter;
    // Before prepare the latency is already 1024. The table shows the frame doubling above 64 kHz,
    // 128 kHz and 256 kHz and then staying at 8192 up to 768 kHz.
    EXPECT_EQ (shifter.getLatencySamples(), 1024);
    for (auto [rate, frame] : { std::pair { 44100.0, 1024 }, { 48000.0, 1024 }, { 64000.0, 1024 },
                                { 88200.0, 2048 }, { 96000.0, 2048 }, { 128000.0, 2048 }, { 176400.0, 4096 },
                                { 192000.0, 4096 }, { 256000.0, 4096 }, { 384000.0, 8192 }, { 768000.0, 8192 } })
    {
        // One shifter is prepared again at each rate, so this also checks that re-preparing
        // updates the latency.
        shifter.prepare (rate);
        EXPECT_EQ (shifter.getLatencySamples(), frame) << rate;
        EXPECT_EQ (PitchShifter::frameSizeFor (rate), frame) << rate;
    }
}

TEST (PitchShifter, SilentBeforePrepare)
{
    PitchShifter shifter;
    const auto input = test::makeSine (440.0, 44100.0, 3000);
    // The output is pre-filled with 1 so that a process call which leaves the buffer untouched
    // fails the exact-zero peak check.
    std::vector<float> out (input.size(), 1.0f);
    shifter.process (input.data(), out.data(), (int) out.size());
    EXPECT_EQ (test::peak (out), 0.0);
}

TEST (PitchShifter, SettingsAreClampedAndNonFiniteIsNeutral)
{
    PitchShifter shifter;
    // The pitch ratio is held to 0.25..4, the formant ratio to 0.5..2 and character to -1..1,
    // while the hint passes through unchanged.
    shifter.setParameters (8.0f, 0.1f, 3.0f, 123.0f);
    EXPECT_EQ (shifter.getPitchRatio(), 4.0f);
    EXPECT_EQ (shifter.getFormantRatio(), 0.5f);
    EXPECT_EQ (shifter.getCharacter(), 1.0f);
    EXPECT_EQ (shifter.getPitchHint(), 123.0f);
    shifter.setParameters (0.01f, 9.0f, -3.0f, 0.0f);
    EXPECT_EQ (shifter.getPitchRatio(), 0.25f);
    EXPECT_EQ (shifter.getFormantRatio(), 2.0f);
    EXPECT_EQ (shifter.getCharacter(), -1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Non-finite values fall back to the neutral value, not to a clamp edge: an infinite formant
    // ratio reads 1, not 2.
    shifter.setParameters (nan, std::numeric_limits<float>::infinity(), nan, 0.0f);
    EXPECT_EQ (shifter.getPitchRatio(), 1.0f);
    EXPECT_EQ (shifter.getFormantRatio(), 1.0f);
    EXPECT_EQ (shifter.getCharacter(), 0.0f);
}

// Neutral settings: the output is the input delayed by exactly the frame length.
TEST (PitchShifter, NeutralSettingsDelayTheInputByTheFrame)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const int n = (int) rate;
        for (const auto& input : { test::makeNoise (n, 0.3f, 777), test::makeSungVowel (220.0, rate, n) })
        {
            PitchShifter shifter;
            shifter.prepare (rate);
            const int latency = shifter.getLatencySamples();
            const auto out = runShifter (shifter, input, {});

            std::vector<float> residual, reference;
            // Comparison starts at twice the latency to skip start-up, and each output sample is
            // checked against the input one latency earlier. The residual must sit 60 dB below
            // that delayed input.
            for (int i = 2 * latency; i < n; ++i)
            {
                residual.push_back (out[(size_t) i] - input[(size_t) (i - latency)]);
                reference.push_back (input[(size_t) (i - latency)]);
            }
            EXPECT_LT (test::rmsDb (residual) - test::rmsDb (reference), -60.0) << "at " << rate;
        }
    }
}

namespace
{
struct ShiftCase
{
    double sampleRate;
    bool vowel;
};

void PrintTo (const ShiftCase& c, std::ostream* os) { *os << (c.vowel ? "vowel@" : "sine@") << c.sampleRate; }
} // namespace

class PitchShifterPitch : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P (PitchShifterPitch, ShiftLandsWithinFiveCents)
{
    const auto p = GetParam();
    const double f0 = 220.0;
    const int n = (int) (1.5 * p.sampleRate);
    const auto input = p.vowel ? test::makeSungVowel (f0, p.sampleRate, n) : test::makeSine (f0, p.sampleRate, n);
    // Each of the 25 steps from -12 to +12 semitones is rendered with a new shifter.
    for (int semitones = -12; semitones <= 12; ++semitones)
    {
        const double ratio = std::pow (2.0, semitones / 12.0);
        const auto out = shift (p.sampleRate, input, { (float) ratio, 1.0f, 0.0f, (float) f0 });
        // Drops the first half second and keeps the steady remainder.
        const auto steady = test::slice (out, (int) (0.5 * p.sampleRate), n);
        const double expected = f0 * ratio;
        // The search band spans a factor of 1.4 each side of the target, about 5.8 semitones.
        const double lo = expected / 1.4, hi = expected * 1.4;
        // Vowels are measured by their fundamental, since their strongest partial need not be the
        // first, while sines are measured by their plain frequency.
        const double measured = p.vowel ? test::estimateFundamental (steady, p.sampleRate, lo, hi)
                                        : test::estimateFrequency (steady, p.sampleRate, lo, hi);
        const double cents = test::centsBetween (measured, expected);
        EXPECT_LT (std::abs (cents), 5.0) << semitones << " semitones: " << measured << " Hz, expected " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PitchShifterPitch,
                          ::testing::Values (ShiftCase { 44100.0, false }, ShiftCase { 48000.0, false },
                                             ShiftCase { 96000.0, false }, ShiftCase { 44100.0, true },
                                             ShiftCase { 48000.0, true }, ShiftCase { 96000.0, true }));

TEST (PitchShifter, PitchShiftKeepsTheFormants)
{
    const double rate = 48000.0, f0 = 196.0;
    const int n = (int) (1.5 * rate);
    const auto input = test::makeSungVowel (f0, rate, n);
    // At 48 kHz this slice runs from sample 24000 for 36000 samples, which is the same span the
    // shifted outputs are measured over.
    const double dryCentroid = harmonicCentroid (test::slice (input, n / 3, n / 2), rate, f0, 5000.0);
    for (int semitones : { -7, -3, 4, 7 })
    {
        const double pitch = std::pow (2.0, semitones / 12.0);
        const auto out = test::slice (shift (rate, input, { (float) pitch, 1.0f, 0.0f, (float) f0 }), n / 3, n / 2);
        // Without the envelope the centroid would follow the pitch (0.67 .. 1.5 here).
        EXPECT_NEAR (harmonicCentroid (out, rate, f0 * pitch, 5000.0) / dryCentroid, 1.0, 0.15) << semitones;
    }
}

TEST (PitchShifter, FormantShiftMovesTheEnvelopeAndKeepsThePitch)
{
    const double rate = 48000.0, f0 = 196.0;
    const int n = (int) (1.5 * rate);
    const auto input = test::makeSungVowel (f0, rate, n);
    // 1.1892071 is 2^(1/4), a rise of three semitones.
    for (float pitch : { 1.0f, 1.1892071f })
    {
        // The same pitch without formant shift is the reference the envelope moves from.
        const double expectedF0 = f0 * pitch;
        const auto plain = test::slice (shift (rate, input, { pitch, 1.0f, 0.0f, (float) f0 }), n / 3, n / 2);
        const double plainCentroid = harmonicCentroid (plain, rate, expectedF0, 5000.0);
        for (float ratio : { 0.8f, 1.25f, 1.5f })
        {
            const auto steady = test::slice (shift (rate, input, { pitch, ratio, 0.0f, (float) f0 }), n / 3, n / 2);
            const double measured = test::estimateFundamental (steady, rate, expectedF0 / 1.4, expectedF0 * 1.4);
            EXPECT_LT (std::abs (test::centsBetween (measured, expectedF0)), 5.0) << "formant " << ratio;
            const double moved = harmonicCentroid (steady, rate, expectedF0, 5000.0) / plainCentroid;
            // The tolerance scales with the ratio: at 1.5 the moved centroid may range from 1.275
            // to 1.725.
            EXPECT_NEAR (moved, ratio, 0.15 * ratio) << "formant " << ratio << ", pitch " << pitch;
        }
    }
}

TEST (PitchShifter, CharacterSetsTheFormantContrast)
{
    const double rate = 44100.0, f0 = 196.0;
    const int n = (int) rate;
    const auto input = test::makeSungVowel (f0, rate, n);
    double spread[3] {};
    for (int i = 0; i < 3; ++i)
    {
        // i - 1 maps the three runs to character -1, 0 and +1.
        const auto out = shift (rate, input, { 1.0f, 1.0f, (float) (i - 1), (float) f0 });
        spread[i] = levelSpreadDb (test::slice (out, n / 3, n / 2), rate, f0);
    }
    // Negative character must flatten the harmonic levels by more than 3 dB of spread, and
    // positive character must deepen them by more than 3 dB.
    EXPECT_LT (spread[0], spread[1] - 3.0);
    EXPECT_GT (spread[2], spread[1] + 3.0);
}

TEST (PitchShifter, SwitchingTheShiftDoesNotClick)
{
    const double rate = 44100.0;
    const int n = (int) rate * 2;
    for (const auto& input : { test::makeSine (220.0, rate, n), test::makeSungVowel (220.0, rate, n) })
    {
        PitchShifter shifter;
        shifter.prepare (rate);
        std::vector<float> out (input.size());
        const float upRatio = 1.3348398f; // +5 semitones
        for (int pos = 0, block = 0; pos < n; pos += 32, ++block)
        {
            const bool on = (block / 37) % 2 == 1; // toggles every 1184 samples, off the hop grid
            // Pitch and formant ratio are switched together, so both changes have to be smoothed.
            shifter.setParameters (on ? upRatio : 1.0f, on ? 1.2f : 1.0f, 0.0f, 220.0f);
            shifter.process (input.data() + pos, out.data() + pos, std::min (32, n - pos));
        }
        const double dryStep = maxStep (input, 0);
        const double wetStep = maxStep (out, shifter.getLatencySamples());
        // Shifting up 5 semitones steepens a sine by upRatio, so the bound allows for that and
        // then doubles it as margin. The check skips the first latency samples.
        EXPECT_LT (wetStep, 2.0 * upRatio * dryStep);
    }
}

TEST (PitchShifter, NonFiniteInputGivesFiniteOutputAndRecovers)
{
    const double rate = 44100.0;
    const int n = (int) rate * 2;
    auto input = test::makeSine (330.0, rate, n);
    // From sample 1000 to 4999, every 97th sample is replaced: odd indices become NaN and even
    // indices become +infinity.
    for (int i = 1000; i < 5000; i += 97)
        input[(size_t) i] = (i % 2) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    input[6000] = -std::numeric_limits<float>::infinity();

    for (float ratio : { 1.0f, 1.5f, 0.7f })
    {
        const auto out = shift (rate, input, { ratio, 1.3f, 0.5f, 330.0f });
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v)) << "ratio " << ratio;
        // Once the bad samples have left the frame the shifted voice is back at its pitch and level.
        const auto tail = test::slice (out, n / 2, n / 2);
        EXPECT_GT (test::rmsDb (tail), -20.0) << "ratio " << ratio;
        EXPECT_LT (std::abs (test::centsBetween (test::estimateFrequency (tail, rate), 330.0 * ratio)), 5.0);
    }
}

TEST (PitchShifter, AnyBlockSizeGivesTheSameOutputWithoutAllocating)
{
    const double rate = 48000.0;
    const auto input = test::makeSungVowel (180.0, rate, 20000);
    const Settings s { 1.26f, 0.9f, 0.4f, 180.0f };
    const auto reference = shift (rate, input, s);
    for (int blockSize : { 1, 7, 32, 100, 4096 })
    {
        PitchShifter shifter;
        shifter.prepare (rate);
        shifter.setParameters (s.pitchRatio, s.formantRatio, s.character, s.hintHz);
        std::vector<float> out (input.size());
        // The counter is created after prepare and the first setParameters call, so only
        // allocations made during block processing are counted.
        test::AllocationCounter allocations;
        for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
        {
            const int len = (int) std::min ((size_t) blockSize, input.size() - pos);
            shifter.setParameters (s.pitchRatio, s.formantRatio, s.character, s.hintHz);
            shifter.process (input.data() + pos, out.data() + pos, len);
        }
        EXPECT_EQ (allocations.count(), 0) << "block " << blockSize;
        // The output must match bit for bit, from single-sample blocks up to blocks larger than
        // the frame.
        EXPECT_EQ (out, reference) << "block " << blockSize;
    }
}

TEST (PitchShifter, ResetStartsAfresh)
{
    const double rate = 44100.0;
    const auto first = test::makeNoise (9000, 0.4f, 99);
    const auto second = test::makeSungVowel (250.0, rate, 9000);
    const Settings s { 0.8f, 1.1f, -0.3f, 250.0f };

    PitchShifter shifter;
    shifter.prepare (rate);
    runShifter (shifter, first, s);
    shifter.reset();
    // After reset the shifter must behave exactly like a freshly prepared one, with nothing of the
    // noise run left in its state.
    EXPECT_EQ (runShifter (shifter, second, s), shift (rate, second, s));
}

} // namespace kestralum
