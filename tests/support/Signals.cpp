/*
 * Synthetic test signals: sines, seeded noise, and a sung vowel whose pitch may change on every
 * sample. The vowel sums cosine harmonics of a running phase, weighted by 1/sqrt(h) and kept below
 * 45 % of the sample rate. It passes them through three two-pole resonators at formant frequencies
 * and scales the result to the requested peak. MIDI and Hz conversions place 440 Hz at note 69.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>

namespace kestralum::test
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

// Two-pole resonator: the pole radius r = exp(-π·bandwidth/fs) sets the width, the pole angle sets
// the centre, and the input is scaled by 1 - r; y1 and y2 hold the last two outputs.
struct Resonator
{
    double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;

    Resonator (double f, double bandwidth, double fs)
    {
        const double r = std::exp (-M_PI * bandwidth / fs);
        a1 = -2.0 * r * std::cos (twoPi * f / fs);
        a2 = r * r;
        gain = 1.0 - r;
    }

    double process (double x)
    {
        const double y = gain * x - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<float> vowelFromPhase (const std::vector<double>& hzPerSample, double fs, float peak)
{
    // Formants of an open "ah".
    Resonator f1 (730.0, 90.0, fs), f2 (1090.0, 110.0, fs), f3 (2440.0, 160.0, fs);
    std::vector<float> out (hzPerSample.size());
    double phase = 0.0;
    for (size_t i = 0; i < hzPerSample.size(); ++i)
    {
        const double f0 = hzPerSample[i];
        // The harmonic count keeps the top harmonic below 45 % of the rate and is capped at 60: at
        // 48 kHz and 200 Hz it gives 108, which becomes 60.
        const int harmonics = std::max (1, (int) std::floor (0.45 * fs / f0));
        double source = 0.0;
        for (int h = 1; h <= std::min (harmonics, 60); ++h)
            source += std::cos (twoPi * h * phase) / std::sqrt ((double) h);
        // Phase is kept in cycles and wrapped to [0, 1), so a pitch change from one sample to the
        // next stays continuous.
        phase += f0 / fs;
        phase -= std::floor (phase);
        out[i] = (float) (f1.process (source) + 0.6 * f2.process (source) + 0.3 * f3.process (source));
    }

    scaleToPeak (out, peak);
    return out;
}
} // namespace

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
double hzToMidi (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

void scaleToPeak (std::vector<float>& samples, float peak)
{
    float maxAbs = 0.0f;
    for (auto v : samples)
        maxAbs = std::max (maxAbs, std::abs (v));
    // All-zero input is left unchanged.
    if (maxAbs > 0.0f)
        for (auto& v : samples)
            v *= peak / maxAbs;
}

std::vector<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude, double phase)
{
    std::vector<float> out ((size_t) std::max (0, numSamples));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * (float) std::sin (phase + twoPi * frequency * (double) i / sampleRate);
    return out;
}

std::vector<float> makeSungVowel (double frequency, double sampleRate, int numSamples, float peak)
{
    return vowelFromPhase (std::vector<double> ((size_t) std::max (0, numSamples), frequency), sampleRate, peak);
}

std::vector<float> makeSungPhrase (const std::vector<double>& midiNotePerSample, double sampleRate, float peak)
{
    std::vector<double> hz (midiNotePerSample.size());
    for (size_t i = 0; i < hz.size(); ++i)
        hz[i] = midiToHz (midiNotePerSample[i]);
    return vowelFromPhase (hz, sampleRate, peak);
}

std::vector<float> makeNoise (int numSamples, float amplitude, std::uint32_t seed)
{
    std::vector<float> out ((size_t) std::max (0, numSamples));
    // Xorshift state must be nonzero, so seed 0 becomes 1; the same seed always gives the same
    // noise.
    std::uint32_t state = seed ? seed : 1u;
    for (auto& v : out)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 24 bits are mapped onto [-1, 1): 0 gives -1 and 0x800000 gives 0, before scaling
        // by amplitude.
        v = amplitude * ((float) (state & 0xffffff) / (float) 0x800000 - 1.0f);
    }
    return out;
}

} // namespace kestralum::test
