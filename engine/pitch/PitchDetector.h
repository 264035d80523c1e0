#pragma once

#include "engine/tone/Biquad.h"

#include <vector>

namespace kestralum
{

// Follows the fundamental of a mono voice with a cumulative-mean-normalised
// difference function on a signal decimated to about 22 kHz, so the cost per
// analysis is the same at every sample rate. The processor reads voiced,
// pitchHz and confidence directly after each pushSamples call.
class PitchDetector
{
public:
    // Sizes every buffer for the rate and clears the state; the only call that allocates.
    void prepare (double newSampleRate);

    // Clears the history, the filters and the tracking state, keeping the sizes.
    void reset() noexcept;

    // The "tracking" amount, 0..1: higher accepts less periodic frames.
    void setTracking (float amount) noexcept { tracking = amount; }

    // Filters, decimates and stores the samples, analysing every hop decimated
    // samples. Does nothing before prepare. Non-finite samples count as silence.
    void pushSamples (const float* samples, int n) noexcept;

    // The tracking half of an analysis: an estimate in Hz with its clarity
    // (0..1) goes through the range check, the octave-jump guard and the median.
    void trackEstimate (float frequency, float clarity) noexcept;
    // An analysis without an acceptable estimate (silent or aperiodic frame).
    void trackRejected() noexcept;

    static constexpr float kRmsFloor = 0.0025f;
    static constexpr float kMinHz = 58.2f;
    static constexpr float kMaxHz = 1236.0f;
    static constexpr int kHistorySize = 5;

    double sampleRate = 44100.0;
    double decimatedRate = 22050.0;
    int decimation = 2;
    int decimationCounter = 0;
    Biquad antiAlias[2];
    std::vector<float> ring;
    std::vector<float> frame; // maxLag + window + 2 values, oldest first
    std::vector<float> cmnd;  // normalised difference per lag, maxLag + 2 values
    int analysedLags = 0;     // cmnd holds the last analysis for lags 1 .. analysedLags
    int ringSize = 0;         // 0 until prepared: samples are ignored
    int writeIndex = 0;
    // The filtered signal before decimation, for refining the lag at the full rate.
    std::vector<float> fullRing;
    std::vector<float> fullFrame;
    int fullRingSize = 0;
    int fullWriteIndex = 0;
    int window = 0;
    int minLag = 2, maxLag = 0;
    int hop = 128;
    int hopCounter = 0;
    float tracking = 0.4f;

    bool voiced = false;
    float pitchHz = 0.0f;    // median of the recent estimates; kept while unvoiced
    float confidence = 0.0f; // smoothed clarity of the estimates, 0..1
    float rms = 0.0f;        // level of the last analysed window

    float history[kHistorySize] = {};
    int historyCount = 0;
    int historyIndex = 0;
    int silentFrames = 0;
    int jumpFrames = 0;

private:
    static constexpr int kLagsPerPass = 8;

    // Raw difference sum of (x[k] - x[k + lag])^2 over n samples; lanes the compiler vectorises.
    static float differenceSum (const float* x, int lag, int n) noexcept;
    // out[q] = sum of x[k] x[k + lag + q] over n samples, for q < count (at most kLagsPerPass).
    static void correlations (const float* x, int lag, int count, int n, float* out) noexcept;
    // Copies the length values of a power-of-two ring that end just before index end.
    static void copyFromRing (const std::vector<float>& source, int end, int length, float* destination) noexcept;

    struct Refinement
    {
        double lag;   // input samples
        double depth; // minimum of the difference relative to the energy compared
    };

    void filterAndStore (const float* samples, int n) noexcept;
    void analyse() noexcept;
    Refinement refineAtFullRate (double centre, int span) noexcept;
};

} // namespace kestralum
