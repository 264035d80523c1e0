#pragma once

#include "engine/pitch/GrainShifter.h"
#include "engine/pitch/SpectralEnvelope.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestralum
{

// Wraps a phase into -pi .. pi.
float wrapPhase (float x) noexcept;

// Moves the pitch of a mono signal by a ratio while keeping, moving or exaggerating
// its formants: a phase vocoder whose magnitudes are split into a spectral envelope
// and a flat residual, so only the residual's harmonics are moved. Each spectral peak
// moves with its whole region and the region's phases locked to the peak, so a
// partial keeps its shape wherever it lands.
// Streams sample by sample with a fixed hop of a quarter frame; the output is the
// input delayed by the frame length (getLatencySamples), which grows with the sample
// rate above 64 kHz so that a frame always spans about 21 ms.
// A voice whose pitch is known to lie below about 110 Hz has its partials closer than the
// frame resolves; it goes through pitch-synchronous grains (GrainShifter) instead, with the
// same delay, crossfaded over a few milliseconds when the voice crosses over.
class PitchShifter
{
public:
    PitchShifter();
    ~PitchShifter();

    PitchShifter (const PitchShifter&) = delete;
    PitchShifter& operator= (const PitchShifter&) = delete;

    // Sizes the frame (frameSizeFor) and everything else; allocates.
    void prepare (double sampleRate);

    // Clears the streaming state; the next output is silence for one frame length.
    void reset() noexcept;

    // pitchRatio 0.25 .. 4, formantRatio 0.5 .. 2, character -1 .. 1 (clamped);
    // pitchHintHz is the detected pitch, 0 when unvoiced. Takes effect at the next frame.
    void setParameters (float pitchRatio, float formantRatio, float character, float pitchHintHz) noexcept;

    // Input and output may be the same buffer. Writes silence before prepare.
    void process (const float* input, float* output, int numSamples) noexcept;

    int getLatencySamples() const noexcept { return frameSize; }

    // The frame length (and latency) prepare chooses for a sample rate.
    static int frameSizeFor (double sampleRate) noexcept;

    float getPitchRatio() const noexcept { return pitchRatio; }
    float getFormantRatio() const noexcept { return formantRatio; }
    float getCharacter() const noexcept { return character; }
    float getPitchHint() const noexcept { return pitchHint; }

private:
    void processFrame() noexcept;
    void mixGrains (float* output, int numSamples) noexcept;
    float analyse() noexcept;
    double resynthesiseUnshifted() noexcept;
    // Returns the energy the output should have and the energy it has, both counted as lobes plus residual.
    std::pair<double, double> resynthesiseShifted (int peakCount, bool onset) noexcept;
    int findPeaks() noexcept;
    // Centre value of each peak's partial (peakRe, peakIm; zero for a peak that is none) and its
    // frequency (trueBin at the peak), each cleared of the neighbours' overlapping lobes.
    void measurePartials (int peakCount) noexcept;
    void subtractNeighbours (int peakCount, bool reuseLobes) noexcept;
    void updateFrequencies (int peakCount) noexcept;
    void storeCentres (int peakCount) noexcept;
    // Joins the partials' levels across the valleys in logMagnitude; returns how many it joined.
    int bridgeValleys (int peakCount) noexcept;
    bool outshone (int peakIndex, int peakCount, float distance) const noexcept;

    std::unique_ptr<RealFft> fft;
    SpectralEnvelope envelope;
    GrainShifter grains;
    std::vector<float> grainOutput;
    bool lowVoice = false;     // the grains are wanted
    float grainWeight = 0.0f;  // share of the grains in the output, 0 .. 1
    float grainFadeStep = 0.0f;
    float grainPitch = 0.0f;   // the pitch the grains follow, held while they fade out
    int order = 10;
    int frameSize = 1024;
    int hop = 256;
    int bins = 513;
    int fifoPos = 0;
    double sampleRate = 44100.0;
    double lastEnergy = 0.0; // analysis energy of the previous frame

    std::vector<float> window, inFifo, outFifo, accum, fftBuffer;
    // spectrum keeps the analysis (interleaved re, im); synthPhase is, per analysis bin, the
    // output phase at the frame centre of the peak that owned the bin in the last frame.
    // residual is the centre-referenced spectrum with each peak's modelled main lobe removed.
    std::vector<float> spectrum, residual, lastPhase, synthPhase, magnitude, trueBin, logMagnitude, envelopeLog,
        warpedLog, peakRe, peakIm;
    std::vector<int> peaks, regionStart;
    // Per peak: its measured bin and sin (pi x that bin). lastCentreRe/Im hold, per bin, the last
    // frame's centre value of the partial whose region held the bin.
    std::vector<float> partialAt, partialSin, lastCentreRe, lastCentreIm;
    // Per peak, the lobes of its neighbours (below, nearest first, then above) and its own at its
    // bin: peaks are whole bins apart, so at most lobeSlots of them.
    static constexpr int lobeSlots = 13;
    std::vector<float> neighbourLobes;

    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;
    float character = 0.0f;
    float pitchHint = 0.0f;
};

} // namespace kestralum
