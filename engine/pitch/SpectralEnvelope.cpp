#include "engine/pitch/SpectralEnvelope.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kestralum
{

SpectralEnvelope::SpectralEnvelope() = default;
SpectralEnvelope::~SpectralEnvelope() = default;

void SpectralEnvelope::prepare (int order, double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    fft = std::make_unique<RealFft> (order);
    size = 1 << order;
    bins = size / 2 + 1;
    work.assign ((size_t) (2 * size), 0.0f);
    lifter.assign ((size_t) (size / 2), 0.0f);
}

void SpectralEnvelope::compute (const float* logMagnitude, float* envelopeLog, float pitchHz) noexcept
{
    if (fft == nullptr)
        return;

    const int half = size / 2;
    const int cap = std::max (8, (int) (0.0018 * sampleRate));
    const int wanted = pitchHz > 40.0f ? (int) (0.7 * sampleRate / (double) pitchHz) : cap;
    const int count = std::clamp (wanted, 8, std::min (half - 1, cap));

    // The log spectrum as an even real sequence: its transform is the real cepstrum (times N).
    // The transforms read the first size values only, and these loops write all of them.
    for (int k = 0; k <= half; ++k)
        work[(size_t) k] = logMagnitude[k];
    for (int k = 1; k < half; ++k)
        work[(size_t) (size - k)] = logMagnitude[k];
    fft->performRealOnlyForwardTransform (work.data(), true);

    // A half-Hann taper keeps the envelope free of ripple from the cut.
    const float invSize = 1.0f / (float) size;
    for (int k = 0; k < count; ++k)
        lifter[(size_t) k] = (0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * (float) k / (float) count))
                             * work[(size_t) (2 * k)] * invSize;

    std::fill (work.begin() + count, work.begin() + (size - count + 1), 0.0f);
    work[0] = lifter[0];
    for (int k = 1; k < count; ++k)
        work[(size_t) k] = work[(size_t) (size - k)] = lifter[(size_t) k];
    fft->performRealOnlyForwardTransform (work.data(), true);

    for (int k = 0; k <= half; ++k)
        envelopeLog[k] = work[(size_t) (2 * k)];
}

void SpectralEnvelope::warp (const float* envelopeLog, float* warpedLog, float formantRatio,
                             float character) const noexcept
{
    if (bins <= 0)
        return;

    const float emphasis = std::clamp (character + 1.0f, 0.0f, 2.5f);
    const float step = 1.0f / std::max (formantRatio, 0.25f);
    // Neutral settings read every bin where it lies and add nothing.
    if (step == 1.0f && emphasis == 1.0f)
    {
        std::copy (envelopeLog, envelopeLog + bins, warpedLog);
        return;
    }
    const int hi = std::min ((int) (size * 8000.0 / sampleRate), bins - 1);
    int lo = (int) (size * 80.0 / sampleRate);
    if (lo < 2)
        lo = 1;

    float mean = 0.0f;
    if (hi >= lo)
    {
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += envelopeLog[k];
        mean = (float) (sum / (double) (hi - lo + 1));
    }

    const float last = (float) (bins - 1);
    for (int k = 0; k < bins; ++k)
    {
        const float p = std::min ((float) k * step, last);
        const int i = (int) p;
        const float a = envelopeLog[i];
        const float v = a + (envelopeLog[std::min (i + 1, bins - 1)] - a) * (p - (float) i);
        // The boost is capped (about +6 dB) so an exaggerated envelope cannot blow up a peak.
        warpedLog[k] = v + std::min ((v - mean) * (emphasis - 1.0f), 0.7f);
    }
}

} // namespace kestralum
