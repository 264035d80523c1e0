#pragma once

#include "engine/SpectralEnvelope.h"

#include <memory>
#include <vector>

namespace kestralum
{

// Wraps a phase into -pi .. pi.
float wrapPhase (float x) noexcept;

// Moves the pitch of a mono signal by a ratio while keeping, moving or exaggerating
// its formants: a phase vocoder whose magnitudes are split into a spectral envelope
// and a flat residual, so only the residual's harmonics are moved.
// Streams sample by sample with a fixed hop of a quarter frame; the output is the
// input delayed by the frame length (getLatencySamples).
class PitchShifter
{
public:
    PitchShifter();
    ~PitchShifter();

    PitchShifter (const PitchShifter&) = delete;
    PitchShifter& operator= (const PitchShifter&) = delete;

    // Sizes the frame (1024, or 2048 above 64 kHz) and everything else; allocates.
    void prepare (double sampleRate);

    // Clears the streaming state; the next output is silence for one frame length.
    void reset() noexcept;

    // pitchRatio 0.25 .. 4, formantRatio 0.5 .. 2, character -1 .. 1 (clamped);
    // pitchHintHz is the detected pitch, 0 when unvoiced. Takes effect at the next frame.
    void setParameters (float pitchRatio, float formantRatio, float character, float pitchHintHz) noexcept;

    // Input and output may be the same buffer. Writes silence before prepare.
    void process (const float* input, float* output, int numSamples) noexcept;

    int getLatencySamples() const noexcept { return frameSize; }

    float getPitchRatio() const noexcept { return pitchRatio; }
    float getFormantRatio() const noexcept { return formantRatio; }
    float getCharacter() const noexcept { return character; }
    float getPitchHint() const noexcept { return pitchHint; }

private:
    void processFrame() noexcept;

    std::unique_ptr<RealFft> fft;
    SpectralEnvelope envelope;
    int order = 10;
    int frameSize = 1024;
    int hop = 256;
    int bins = 513;
    int fifoPos = 0;
    double sampleRate = 44100.0;

    std::vector<float> window, inFifo, outFifo, accum, fftBuffer;
    std::vector<float> lastPhase, synthPhase, magnitude, trueBin, logMagnitude, envelopeLog, warpedLog,
        shiftedMagnitude, shiftedBin;

    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;
    float character = 0.0f;
    float pitchHint = 0.0f;
};

} // namespace kestralum
