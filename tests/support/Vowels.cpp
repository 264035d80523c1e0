/*
 * Builds vowel test signals by feeding a harmonic source through two-pole resonators. The male /a/
 * path turns a per-sample pitch contour into a band-limited sawtooth and passes it through five
 * resonators in series, each set to unit gain at 0 Hz. makeVowel instead sums three resonators in
 * parallel, all fed the same source with harmonics weighted 1/sqrt(h). Both paths scale the result
 * to the requested peak. The formant tables are function-local statics, built on first use.
 */
#include "Vowels.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kestralum::test
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

// A two-pole resonator whose state (y1, y2) carries across calls, so each instance must filter one
// continuous stream.
struct Resonance
{
    double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;

    Resonance (double f, double bandwidth, double fs, double level)
    {
        // The pole radius comes from the bandwidth. For example, 90 Hz at 48 kHz gives r =
        // exp(-0.00589) ≈ 0.9941; a narrower band puts r closer to 1 and makes the ring longer.
        const double r = std::exp (-M_PI * bandwidth / fs);
        a1 = -2.0 * r * std::cos (twoPi * f / fs);
        a2 = r * r;
        gain = (1.0 - r) * level;
    }

    double process (double x)
    {
        // y[n] = gain·x[n] − a1·y[n−1] − a2·y[n−2]; the next two lines shift the history.
        const double y = gain * x - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};
// Glottal source along a frequency contour through the male /a/ formants in cascade, each at unit gain at 0 Hz.
std::vector<float> maleVowelFromContour (const std::vector<double>& hz, double sampleRate, float peak)
{
    constexpr double formant[5] = { 730.0, 1090.0, 2440.0, 3400.0, 4200.0 };
    constexpr double bandwidth[5] = { 90.0, 110.0, 160.0, 250.0, 300.0 };
    Resonance tract[5] = { { formant[0], bandwidth[0], sampleRate, 1.0 }, { formant[1], bandwidth[1], sampleRate, 1.0 },
                           { formant[2], bandwidth[2], sampleRate, 1.0 }, { formant[3], bandwidth[3], sampleRate, 1.0 },
                           { formant[4], bandwidth[4], sampleRate, 1.0 } };
    // H(z) = gain / (1 + a1 z⁻¹ + a2 z⁻²) is 1 at z = 1 when gain equals 1 + a1 + a2, so the
    // cascade cannot blow up the low end.
    for (auto& r : tract)
        r.gain = 1.0 + r.a1 + r.a2;

    std::vector<float> out (hz.size());
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Band-limited sawtooth (the derivative of a glottal flow with an abrupt closure), by rotation.
        const double f0 = hz[i];
        // The harmonic count is recomputed each sample from that sample's pitch. For example, 110
        // Hz at 48 kHz gives min(8000, 21600) / 110 = 72.7, so 72 harmonics.
        const int harmonics = std::clamp ((int) std::floor (std::min (8000.0, 0.45 * sampleRate) / f0), 1, 200);
        // After h − 1 multiplications, partial is e^{i·h·2π·phase}, so its imaginary part over h
        // sums the sawtooth's sin(hθ)/h series.
        const std::complex<double> base = std::polar (1.0, twoPi * phase);
        std::complex<double> partial = base;
        double source = 0.0;
        for (int h = 1; h <= harmonics; ++h)
        {
            source += partial.imag() / (double) h;
            partial *= base;
        }
        // Phase advances by each sample's own pitch, so a changing contour keeps the waveform
        // continuous; wrapping to [0, 1) keeps precision over long signals.
        phase += f0 / sampleRate;
        phase -= std::floor (phase);

        double y = source;
        for (auto& r : tract)
            y = r.process (y);
        out[i] = (float) y;
    }
    scaleToPeak (out, peak);
    return out;
}
} // namespace

std::vector<float> makeMaleVowel (double frequency, double sampleRate, int numSamples, float peak)
{
    // A negative sample count gives an empty signal; otherwise the contour is the fixed pitch
    // repeated.
    return maleVowelFromContour (std::vector<double> ((size_t) std::max (0, numSamples), frequency), sampleRate, peak);
}

std::vector<float> makeMaleVowelLine (const std::vector<double>& midiNotePerSample, double sampleRate, float peak)
{
    std::vector<double> hz (midiNotePerSample.size());
    // Each sample's MIDI value becomes its own frequency, so bends and glides reach the source
    // sample by sample.
    for (size_t i = 0; i < hz.size(); ++i)
        hz[i] = midiToHz (midiNotePerSample[i]);
    return maleVowelFromContour (hz, sampleRate, peak);
}

const std::vector<VowelFormants>& vowelFormantSets()
{
    // Each vowel's three formants take gains 1, 0.6 and 0.3.
    static const std::vector<VowelFormants> sets = {
        { "MaleA", { 730, 1090, 2440 }, { 90, 110, 160 }, { 1.0, 0.6, 0.3 } },
        { "FemaleA", { 850, 1220, 2810 }, { 90, 110, 160 }, { 1.0, 0.6, 0.3 } },
        { "MaleI", { 270, 2290, 3010 }, { 60, 100, 120 }, { 1.0, 0.6, 0.3 } },
        { "FemaleI", { 310, 2790, 3310 }, { 60, 100, 120 }, { 1.0, 0.6, 0.3 } },
        { "MaleU", { 300, 870, 2240 }, { 60, 100, 120 }, { 1.0, 0.6, 0.3 } },
        { "FemaleU", { 370, 950, 2670 }, { 60, 100, 120 }, { 1.0, 0.6, 0.3 } },
    };
    return sets;
}

const VowelFormants& brightFemaleA()
{
    // Compared with FemaleA, the first formant sits higher (880 Hz) and is narrower (50 Hz), which
    // sharpens its peak.
    static const VowelFormants bright { "BrightFemaleA", { 880, 1220, 2810 }, { 50, 110, 160 }, { 1.0, 0.6, 0.3 } };
    return bright;
}

std::vector<float> makeVowel (const VowelFormants& formants, double frequency, double sampleRate, int numSamples,
                              float peak)
{
    Resonance resonances[3] = { { formants.frequency[0], formants.bandwidth[0], sampleRate, formants.gain[0] },
                                { formants.frequency[1], formants.bandwidth[1], sampleRate, formants.gain[1] },
                                { formants.frequency[2], formants.bandwidth[2], sampleRate, formants.gain[2] } };
    // For example, 220 Hz at 48 kHz allows floor(21600 / 220) = 98 harmonics, which the clamp cuts
    // to 60.
    const int harmonics = std::clamp ((int) std::floor (0.45 * sampleRate / frequency), 1, 60);
    // Index 0 is left unused so that weights are indexed by harmonic number.
    std::vector<double> weight ((size_t) harmonics + 1);
    for (int h = 1; h <= harmonics; ++h)
        weight[(size_t) h] = 1.0 / std::sqrt ((double) h);

    std::vector<float> out ((size_t) std::max (0, numSamples));
    const std::complex<double> step = std::polar (1.0, twoPi * frequency / sampleRate);
    std::complex<double> fundamental (1.0, 0.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Harmonics by repeated rotation; the fundamental is renormalised so it cannot drift.
        double source = 0.0;
        std::complex<double> partial = fundamental;
        for (int h = 1; h <= harmonics; ++h)
        {
            // Real parts give cosine harmonics; partial holds fundamental^h at step h.
            source += weight[(size_t) h] * partial.real();
            partial *= fundamental;
        }
        fundamental *= step;
        // Rounding in repeated multiplication would slowly grow or shrink the magnitude; dividing
        // by it holds the fundamental at unit length.
        fundamental /= std::abs (fundamental);

        double y = 0.0;
        // In parallel: every resonator gets the same source and keeps its own state.
        for (auto& r : resonances)
            y += r.process (source);
        out[i] = (float) y;
    }

    scaleToPeak (out, peak);
    return out;
}

} // namespace kestralum::test
