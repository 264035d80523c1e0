#include "engine/pitch/PitchShifter.h"
#include "tests/support/Measure.h"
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
constexpr double twoPi = 6.283185307179586476925;
constexpr double a3 = 220.0;

// A band-limited sawtooth: harmonics 1/h up to maxHz, by the sine recurrence.
std::vector<float> makeSaw (double f0, double sampleRate, int numSamples, double maxHz)
{
    std::vector<double> sum ((size_t) numSamples, 0.0);
    for (int h = 1; h * f0 < std::min (maxHz, 0.45 * sampleRate); ++h)
    {
        const double w = twoPi * h * f0 / sampleRate, c = 2.0 * std::cos (w);
        double s1 = std::sin (-w), s0 = 0.0;
        for (auto& v : sum)
        {
            v += s0 / h;
            const double next = c * s0 - s1;
            s1 = s0;
            s0 = next;
        }
    }
    std::vector<float> out (sum.size());
    for (size_t i = 0; i < sum.size(); ++i)
        out[i] = (float) (0.25 * sum[i]);
    return out;
}

std::vector<float> runShifter (double sampleRate, const std::vector<float>& input, float ratio, float formant,
                               float hintHz)
{
    PitchShifter shifter;
    shifter.prepare (sampleRate);
    std::vector<float> out (input.size());
    for (size_t pos = 0; pos < input.size(); pos += 64)
    {
        const int count = (int) std::min ((size_t) 64, input.size() - pos);
        shifter.setParameters (ratio, formant, 0.0f, hintHz);
        shifter.process (input.data() + pos, out.data() + pos, count);
    }
    return out;
}

// Magnitude spectrum of the last 2^order samples under a 4-term Blackman-Harris window
// (sidelobes below -92 dB, main lobe +-4 bins).
std::vector<double> longSpectrum (const std::vector<float>& x, int order)
{
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * (size_t) n, 0.0f);
    const size_t start = x.size() - (size_t) n;
    for (int i = 0; i < n; ++i)
    {
        const double t = twoPi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        buffer[(size_t) i] = (float) w * x[start + (size_t) i];
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
    return { buffer.begin(), buffer.begin() + n / 2 };
}

int analysisOrder (double sampleRate) { return sampleRate > 64000.0 ? 16 : 15; }

struct Purity
{
    double worstDb; // strongest component off the harmonic grid, relative to the strongest partial
    double worstHz;
};

// Harmonics of f0 are the bins within 6 bins (main lobe plus margin) of h x f0; everything
// else between 20 Hz and 20 kHz counts as off the grid.
Purity harmonicPurity (const std::vector<float>& x, double sampleRate, double f0)
{
    const int order = analysisOrder (sampleRate);
    const auto mag = longSpectrum (x, order);
    const double binHz = sampleRate / (double) (1 << order);
    double strongest = 0.0, worst = 0.0, worstHz = 0.0;
    for (size_t k = 1; k < mag.size(); ++k)
    {
        const double hz = (double) k * binHz;
        if (hz < 20.0 || hz > std::min (20000.0, 0.5 * sampleRate))
            continue;
        const double h = std::round (hz / f0);
        if (h >= 1.0 && std::abs (hz - h * f0) <= 6.0 * binHz)
            strongest = std::max (strongest, mag[k]);
        else if (mag[k] > worst)
        {
            worst = mag[k];
            worstHz = hz;
        }
    }
    return { 20.0 * std::log10 ((worst + 1.0e-20) / (strongest + 1.0e-20)), worstHz };
}

struct PurityCase
{
    double sampleRate;
    bool vowel;
};

void PrintTo (const PurityCase& c, std::ostream* os) { *os << (c.vowel ? "vowel@" : "saw@") << c.sampleRate; }
} // namespace

class PitchShifterPurity : public ::testing::TestWithParam<PurityCase>
{
};

// A steady A3 shifted by each interval: every partial lands on the new harmonic grid with its
// shape intact, so nothing off the grid comes within 45 dB of the strongest partial, and the
// level stays within 1 dB of the unshifted output.
TEST_P (PitchShifterPurity, ShiftedPartialsStayOnTheHarmonicGridAtTheSameLevel)
{
    const auto p = GetParam();
    const int analysed = 1 << analysisOrder (p.sampleRate);
    const int n = (int) (0.25 * p.sampleRate) + analysed;
    const auto input = p.vowel ? test::makeSungVowel (a3, p.sampleRate, n) : makeSaw (a3, p.sampleRate, n, 20000.0);
    const double unshiftedDb = test::rmsDb (test::slice (runShifter (p.sampleRate, input, 1.0f, 1.0f, (float) a3),
                                                         n - analysed, analysed));
    for (int semitones : { -12, -7, -5, 3, 7, 12 })
    {
        const double ratio = std::pow (2.0, semitones / 12.0);
        const auto out = runShifter (p.sampleRate, input, (float) ratio, 1.0f, (float) a3);
        const auto purity = harmonicPurity (out, p.sampleRate, a3 * ratio);
        EXPECT_LT (purity.worstDb, -45.0) << semitones << " st: " << purity.worstDb << " dB at " << purity.worstHz
                                          << " Hz";
        const double levelDb = test::rmsDb (test::slice (out, n - analysed, analysed)) - unshiftedDb;
        EXPECT_LT (std::abs (levelDb), 1.0) << semitones << " st: level " << levelDb << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PitchShifterPurity,
                          ::testing::Values (PurityCase { 44100.0, true }, PurityCase { 48000.0, true },
                                             PurityCase { 96000.0, true }, PurityCase { 44100.0, false },
                                             PurityCase { 48000.0, false }, PurityCase { 96000.0, false }));

namespace
{
// Level in dB of the partial nearest each of hz in the last 2^order samples (4-term
// Blackman-Harris window): the largest bin within 4 bins, its frequency refined between bins
// and the transform read there, so unlike the bin itself it carries no scalloping loss (up to
// 0.8 dB for this window), and a partial a little off its nominal frequency still counts whole.
std::vector<double> partialLevels (const std::vector<float>& x, int order, const std::vector<double>& hz, double sampleRate)
{
    const int n = 1 << order;
    const auto mag = longSpectrum (x, order);
    const double binHz = sampleRate / (double) n;
    const size_t start = x.size() - (size_t) n;
    std::vector<double> windowed ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = twoPi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        windowed[(size_t) i] = w * x[start + (size_t) i];
    }
    std::vector<double> db;
    for (double nominal : hz)
    {
        const int centre = (int) std::lround (nominal / binHz);
        int k = std::max (2, centre - 4);
        for (int j = k + 1; j <= centre + 4 && j + 1 < (int) mag.size(); ++j)
            if (mag[(size_t) j] > mag[(size_t) k])
                k = j;
        const double a = std::log (mag[(size_t) k - 1] + 1.0e-30), b = std::log (mag[(size_t) k] + 1.0e-30),
                     c = std::log (mag[(size_t) k + 1] + 1.0e-30);
        const double curvature = a - 2.0 * b + c;
        const double f = (k + (curvature < 0.0 ? std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5) : 0.0)) * binHz;

        // Rotating phasor, renormalised now and then so rounding cannot drift its length.
        const double w = twoPi * f / sampleRate;
        const double cw = std::cos (w), sw = std::sin (w);
        double re = 0.0, im = 0.0, pr = 1.0, pi = 0.0;
        for (int i = 0; i < n; ++i)
        {
            re += windowed[(size_t) i] * pr;
            im -= windowed[(size_t) i] * pi;
            const double next = pr * cw - pi * sw;
            pi = pr * sw + pi * cw;
            pr = next;
            if ((i & 1023) == 1023)
            {
                const double length = std::sqrt (pr * pr + pi * pi);
                pr /= length;
                pi /= length;
            }
        }
        db.push_back (10.0 * std::log10 (re * re + im * im + 1.0e-40));
    }
    return db;
}

// Spectral envelope in dB on a 10 Hz grid up to maxHz: each harmonic's level joined linearly,
// held below the first harmonic, then smoothed with a Hann kernel 1 kHz wide. Harmonics sample
// a formant only every f0, so the raw join of the same formants differs from one pitch to the
// next; at this width it does not (the input's own harmonic levels moved exactly to the new
// harmonics read within 0.3 dB at a semitone), while formants that move with the pitch (plain
// resampling) read 1.6 dB at a semitone.
std::vector<double> envelopeDb (const std::vector<float>& x, double sampleRate, double f0, double maxHz)
{
    std::vector<double> hz;
    for (int h = 1; h * f0 < maxHz + 1000.0; ++h)
        hz.push_back (h * f0);
    const auto db = partialLevels (x, analysisOrder (sampleRate), hz, sampleRate);

    return test::joinedLevelsDb (hz, db, (int) ((maxHz + 600.0) / 10.0));
}
} // namespace

// Small corrections keep the formants where they were: between 100 Hz and 5 kHz the output's
// envelope stays within 0.5 dB RMS of the input's, level included, up to a whole semitone.
TEST (PitchShifterFormants, SmallCorrectionsKeepTheSpectralEnvelope)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double f0 : { 110.0, a3 })
        {
            const int analysed = 1 << analysisOrder (rate);
            const int n = (int) (0.25 * rate) + analysed;
            const auto input = test::makeSungVowel (f0, rate, n);
            const auto dry = envelopeDb (input, rate, f0, 5000.0);
            for (double semitones : { -1.0, -0.5, -0.1, 0.1, 0.5, 1.0 })
            {
                const double ratio = std::pow (2.0, semitones / 12.0);
                const auto out = runShifter (rate, input, (float) ratio, 1.0f, (float) f0);
                const auto wet = envelopeDb (out, rate, f0 * ratio, 5000.0);
                double sum = 0.0;
                int count = 0;
                for (size_t i = 10; i <= 500; ++i) // 100 Hz .. 5 kHz
                {
                    sum += (wet[i] - dry[i]) * (wet[i] - dry[i]);
                    ++count;
                }
                const double rmsDb = std::sqrt (sum / count);
                EXPECT_LT (rmsDb, 0.5) << rate << " Hz, f0 " << f0 << ", " << semitones << " st: " << rmsDb << " dB";
            }
        }
    }
}

// A low voice's partials lie closer than a main lobe (2.3 bins at A2): with the pitch known each
// still moves on its own, measured clear of its neighbours' lobes, so nothing off the new
// harmonic grid comes within 45 dB of the strongest partial.
TEST (PitchShifterPurityLow, LowVoiceStaysNearTheHarmonicGrid)
{
    const double rate = 48000.0, f0 = 110.0;
    const int analysed = 1 << analysisOrder (rate);
    const int n = (int) (0.25 * rate) + analysed;
    for (const auto& input : { test::makeSungVowel (f0, rate, n), makeSaw (f0, rate, n, 20000.0) })
        for (int semitones : { -12, -5, 7, 12 })
        {
            const double ratio = std::pow (2.0, semitones / 12.0);
            const auto purity = harmonicPurity (runShifter (rate, input, (float) ratio, 1.0f, (float) f0), rate, f0 * ratio);
            EXPECT_LT (purity.worstDb, -45.0) << semitones << " st: " << purity.worstDb << " dB at " << purity.worstHz;
        }
}

// A sung phrase (a glide and vibrato) an octave up: an independent reading of 40 ms windows
// finds the shifted note in nearly all of them. Side-tones one hop rate below each partial
// once made it read low in most windows.
TEST (PitchShifterPhrase, OctaveUpIsReadAtTheRightOctave)
{
    const double rate = 48000.0;
    const int n = (int) (2.0 * rate);
    std::vector<double> notes ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double base = t < 0.7 ? 57.0 : (t < 0.9 ? 57.0 + 5.0 * (t - 0.7) / 0.2 : 62.0);
        notes[(size_t) i] = base + 0.3 * std::sin (twoPi * 5.5 * t);
    }
    const auto input = test::makeSungPhrase (notes, rate);

    PitchShifter shifter;
    shifter.prepare (rate);
    std::vector<float> out (input.size());
    for (int pos = 0; pos < n; pos += 32)
    {
        const auto hz = (float) test::midiToHz (notes[(size_t) pos]);
        shifter.setParameters (2.0f, 1.0f, 0.0f, hz);
        shifter.process (input.data() + pos, out.data() + pos, std::min (32, n - pos));
    }

    const int latency = shifter.getLatencySamples(), window = (int) (0.04 * rate);
    int frames = 0, wrong = 0;
    for (int start = 4 * latency; start + window + latency < n; start += window / 2, ++frames)
    {
        const double expected = 2.0 * test::midiToHz (notes[(size_t) (start - latency + window / 2)]);
        const double measured = test::estimateFundamental (test::slice (out, start, window), rate, 60.0, 2000.0);
        if (std::abs (test::centsBetween (measured, expected)) > 100.0)
            ++wrong;
    }
    EXPECT_LE (wrong, frames / 20) << "of " << frames << " windows";
}

// Above 64 kHz the frame grows with the rate, so a bin stays about 47 Hz wide and a low saw's
// partials stay apart.
TEST (PitchShifterHighRates, LowSawLandsWithinFiveCents)
{
    for (double rate : { 176400.0, 192000.0, 384000.0 })
    {
        const double f0 = 110.0;
        const int n = (int) (0.6 * rate);
        const auto input = makeSaw (f0, rate, n, 12000.0);
        for (int semitones : { 7, 12 })
        {
            const double expected = f0 * std::pow (2.0, semitones / 12.0);
            const auto out = runShifter (rate, input, (float) std::pow (2.0, semitones / 12.0), 1.0f, (float) f0);
            const auto steady = test::slice (out, (int) (0.2 * rate), n);
            const double measured = test::estimateFundamental (steady, rate, expected / 2.5, expected * 1.4);
            EXPECT_LT (std::abs (test::centsBetween (measured, expected)), 5.0)
                << rate << " Hz, " << semitones << " st: " << measured << " Hz";
        }
    }
}

} // namespace kestralum
