#pragma once

#include "engine/common/RealFft.h"

#include <memory>
#include <vector>

namespace kestralum
{

// Smooth log-magnitude envelope of a spectrum (its formants), found by cepstral
// liftering, and its warp for formant shift and "character".
class SpectralEnvelope
{
public:
    SpectralEnvelope();
    ~SpectralEnvelope();

    SpectralEnvelope (const SpectralEnvelope&) = delete;
    SpectralEnvelope& operator= (const SpectralEnvelope&) = delete;

    // Spectra of 2^order points; allocates.
    void prepare (int order, double sampleRate);

    // Both arrays hold getNumBins() values (natural-log magnitudes). The lifter
    // keeps less than one pitch period of quefrency, so harmonics are smoothed out;
    // a hint at or below 40 Hz (no pitch) uses a fixed resolution.
    void compute (const float* logMagnitude, float* envelopeLog, float pitchHz) noexcept;

    // A formant ratio above 1 moves the formants up; character above 0 deepens
    // the envelope around its 80 Hz .. 8 kHz mean, below 0 flattens it.
    void warp (const float* envelopeLog, float* warpedLog, float formantRatio, float character) const noexcept;

    int getNumBins() const noexcept { return bins; }

private:
    std::unique_ptr<RealFft> fft;
    std::vector<float> work, lifter;
    int size = 0;
    int bins = 0;
    double sampleRate = 44100.0;
};

} // namespace kestralum
