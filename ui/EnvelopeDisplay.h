#pragma once

#include "engine/DisplayState.h"
#include "ui/Animated.h"
#include "ui/ParameterLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestralum
{

// The synthesizer's ADSR curve on a logarithmic time axis, with the number of
// sounding voices. Repaints only when one of them changes.
class EnvelopeDisplay : public juce::Component,
                        public juce::SettableTooltipClient,
                        public Animated
{
public:
    EnvelopeDisplay (juce::AudioProcessorValueTreeState& parameters, const DisplayState& state);

    void tick() override;
    void paint (juce::Graphics& g) override;

    // The caption: the voice count and "VOICE" or "VOICES".
    juce::String getCaptionText() const;

private:
    float readParameter (const char* id) const;

    ParameterLookup parameters; // read on every tick: each ID is looked up once
    const DisplayState* state;
    std::array<float, 4> lastEnvelope {}; // attack, decay, sustain, release
    int lastVoices = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};

} // namespace kestralum
