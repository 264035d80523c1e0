#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kestralum
{

// The framework's stereo room reverb (juce::Reverb: eight damped combs summed, then four
// all-passes in series, per channel) with the same tunings, parameter smoothing and arithmetic,
// so the same samples, run a chunk at a time: the lines wrap between runs rather than by a
// division per sample, and a channel's eight combs share one pass so their feedback chains overlap.
class RoomReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    RoomReverb();

    // Allocates the lines (sized as the framework sizes them) and clears them.
    void prepare (double sampleRate);
    void reset() noexcept;

    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    // In place; the output replaces both channels.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    static constexpr int chunk = 64;

    struct Line
    {
        std::vector<float> buffer;
        int index = 0;
        float last = 0.0f; // combs only

        void setSize (int size);
        void clear() noexcept;
    };

    void processChunk (float* left, float* right, int n) noexcept;
    void runCombs (Line* combs, const float* input, const float* damp, const float* feedback, float* out,
                   int n) noexcept;
    static void runAllPass (Line& line, float* samples, int n) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    Line comb[2][numCombs];
    Line allPass[2][numAllPasses];
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};

} // namespace kestralum
