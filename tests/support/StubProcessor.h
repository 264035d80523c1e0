/*
 * Minimal juce::AudioProcessor with stereo input and output buses enabled by default and with
 * overrides that do nothing or report empty defaults. A test subclass therefore supplies
 * processBlock and overrides only what it checks.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestralum::test
{

// A stereo processor with no programs, state, editor or MIDI: test stand-ins for the product
// override only what they are about.
class StubProcessor : public juce::AudioProcessor
{
public:
    explicit StubProcessor (juce::String processorName)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          name (std::move (processorName))
    {
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Returns the name given at construction, so tests can tell stubs apart.
    const juce::String getName() const override { return name; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // Reports one program with index 0 and ignores any change to it.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};

} // namespace kestralum::test
