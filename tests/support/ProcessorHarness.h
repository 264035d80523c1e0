#pragma once

#include "engine/KestralumAudioProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestralum::test
{

// Drives a processor as a host would: parameters by ID, blocks of a given size,
// stereo in and out.
class ProcessorHarness
{
public:
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 512);

    void set (const char* id, float value);
    float get (const char* id) const;
    void loadInit();
    void prepare();

    // Only the corrected lead voice at the output: no gate, no synth or vocoder.
    void useLeadVoiceOnly();

    struct Output
    {
        std::vector<float> left, right;
    };

    // Runs the input (mono, fed to both channels, or left/right) through in blocks.
    Output run (const std::vector<float>& left, const std::vector<float>& right, const juce::MidiBuffer& midi = {});
    Output run (const std::vector<float>& mono, const juce::MidiBuffer& midi = {}) { return run (mono, mono, midi); }

    // Lets a test change parameters between blocks: called with the block's start sample.
    std::function<void (int)> beforeBlock;

    double sampleRate;
    int blockSize;
    std::unique_ptr<KestralumAudioProcessor> processor;
};

} // namespace kestralum::test
