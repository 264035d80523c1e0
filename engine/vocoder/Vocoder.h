#pragma once

#include "engine/tone/Biquad.h"
#include "engine/common/LevelFollower.h"
#include "engine/vocoder/VocoderBand.h"
#include "engine/vocoder/VocoderEnvelope.h"
#include "engine/vocoder/VocoderFilterBank.h"
#include "engine/vocoder/VocoderSettings.h"

#include <cstdint>

namespace kestralum
{

// Channel vocoder (and, with more bands and faster envelopes, the talkbox): 4..32
// log-spaced bands from 80 Hz up to 8.5 kHz impose the modulator's band envelopes on
// the carrier's bands, with alternate-band panning, a gain tilt, envelope-matched
// noise in the carrier and the voice's air passed through during sibilants.
// 44.1..192 kHz uses the 6th-order filter banks; other rates two biquads per band.
class Vocoder
{
public:
    static constexpr int maxBands = 32;

    void prepare (double sampleRate);
    void reset() noexcept;

    // Once per sub-block; cheap when nothing moved. A band-count change redesigns every band.
    void setParameters (const VocoderSettings& newSettings) noexcept;

    // Extra carrier band shift as a frequency ratio, clamped 0.5..2 (the layers' formant).
    void setRatio (float newRatio) noexcept;

    // Overwrites numSamples of both outputs; the carrier is only read.
    void process (const float* modulator, const float* carrier, float* left, float* right,
                  int numSamples) noexcept;

    // A vocoder that runs first in every sub-block on the same modulator with the same
    // analysis settings (the other harmony layer). While both have seen the same history this
    // one takes the leader's modulator analysis instead of repeating it; the output is the same.
    void followAnalysisOf (const Vocoder* leader) noexcept { analysisLeader = leader; }

    int getBandCount() const noexcept { return bandCount; }
    // maxBands values: each band's peak modulator envelope over the last process call
    // times its tilt gain, 0 at and beyond the band count.
    const float* getLevels() const noexcept { return levels; }
    float getLevel (int band) const noexcept;
    float getCentre (int band) const noexcept;
    double getOctavesPerBand() const noexcept { return octavesPerBand; }
    bool isHighQuality() const noexcept { return highQuality; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getRatio() const noexcept { return ratio; }
    const VocoderSettings& getSettings() const noexcept { return settings; }

private:
    static constexpr int chunkSize = 64;

    void designBands() noexcept;
    void retuneCarrierBands() noexcept;
    void processHighQuality (const float* mod, const float* car, float* left, float* right, int n,
                             const float* gainLeft, const float* gainRight, float* peaks,
                             const Vocoder* analysed) noexcept;
    bool canReuseAnalysis (const float* modulator, int numSamples) const noexcept;
    bool analysisEquals (const Vocoder& other) const noexcept;
    void copyAnalysisFrom (const Vocoder& other) noexcept;
    void processFallback (const float* mod, const float* car, float* left, float* right, int n,
                          const float* gainLeft, const float* gainRight, float* peaks) noexcept;

    double sampleRate = 44100.0;
    VocoderSettings settings;
    int bandCount = 0;
    float lastEmphasis = 1000.0f, lastWidth = -1.0f, lastAttack = -1.0f, lastRelease = -1.0f;
    float outputGain = 0.91f;
    float ratio = 1.0f;
    double octavesPerBand = 0.0;
    VocoderBand bandState[maxBands];
    float levels[maxBands] {};
    float centres[maxBands] {};
    bool highQuality = false;

    VocoderFilterBank analysisBank, synthesisBank;
    VocoderEnvelope modEnvelopes, carrierEnvelopes;
    // One chunk of every band, eight bands at a time (see VocoderFilterBank::processBlock).
    alignas (32) float modulatorBands[maxBands * chunkSize] {};
    alignas (32) float carrierBands[maxBands * chunkSize] {};
    alignas (32) float carrierEnvelopeBands[maxBands * chunkSize] {};

    float smoothedShift = 0.0f;
    float smoothedBandWidth = 1.0f;
    float lastRetuneNote = 1000.0f, lastRetuneWidth = -1.0f;

    Biquad lowSplit, highSplit;
    LevelFollower lowFollower, highFollower, carrierFollower;
    float sibilanceFast = 0.0f, sibilanceSlow = 0.0f;
    float fastRise = 0.0f, fastFall = 0.0f, slowRise = 0.0f, slowFall = 0.0f;
    std::uint32_t noiseState = 0x2545f491u;
    Biquad airFilter[2];

    // Every change of the analysis state counts one edit; the follower knows its state equals the
    // leader's while neither has changed since they last matched.
    const Vocoder* analysisLeader = nullptr;
    std::uint32_t analysisEdits = 0, editsBeforeProcess = 0;
    std::uint32_t matchedLeaderEdits = 0, matchedOwnEdits = 0;
    bool matchedLeader = false;
    // The last single-chunk call's modulator and per-sample analysis, for a follower.
    int recordedCount = 0;
    alignas (32) float recordedInput[chunkSize] {};
    alignas (32) float modTrack[chunkSize] {};
    alignas (32) float fastTrack[chunkSize] {};
    alignas (32) float slowTrack[chunkSize] {};
    alignas (32) float airTrack[chunkSize] {};
};

} // namespace kestralum
