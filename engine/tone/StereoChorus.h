#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kestralum
{

// The framework's chorus (juce::dsp::Chorus: a sine-modulated, linearly interpolated delay with
// feedback and a linear dry/wet mix) for two channels, with the same settings, smoothing and
// arithmetic, so the same samples, without its per-sample calls through function objects and
// the divisions of its index arithmetic.
class StereoChorus
{
public:
    StereoChorus();

    // Allocates the delay line for blocks of up to maximumBlock samples; clears the state.
    void prepare (double sampleRate, int maximumBlock);
    void reset() noexcept;

    void setRate (float hz) noexcept;
    void setDepth (float newDepth) noexcept;
    void setCentreDelay (float milliseconds) noexcept;
    void setFeedback (float newFeedback) noexcept;
    void setMix (float newMix) noexcept;

    // In place, up to the prepared block size.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr float maxDepth = 1.0f;
    static constexpr float maxCentreDelayMs = 100.0f;
    static constexpr float oscVolumeMultiplier = 0.5f;
    static constexpr float maximumDelayModulation = 20.0f;

    void update() noexcept;
    void resetSmoothing() noexcept;
    void processChannel (int channel, float* samples, const float* delayTimes, int n) noexcept;

    double sampleRate = 44100.0;
    float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;

    // The modulating sine
    float oscSampleRate = 0.0f;
    float oscPhase = 0.0f;
    juce::SmoothedValue<float> frequency { 440.0f };
    juce::SmoothedValue<float> oscVolume;

    // The delay line
    std::vector<float> line[2];
    int totalSize = 4;
    int writePosition[2] {}, readPosition[2] {};
    float delay = 0.0f, delayFraction = 0.0f;
    int delayWhole = 0;

    juce::SmoothedValue<float> feedbackVolume[2];
    float lastOutput[2] {};
    juce::SmoothedValue<float> dryVolume, wetVolume;
    std::vector<float> delayTimes, dry[2];
};

} // namespace kestralum
