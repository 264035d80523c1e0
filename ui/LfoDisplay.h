#pragma once

#include "engine/DisplayState.h"
#include "ui/Animated.h"
#include "ui/ParameterLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestralum
{

// The shape of one LFO with a dot at its current phase and value; dimmed while the
// LFO has no destination.
class LfoDisplay : public juce::Component,
                   public juce::SettableTooltipClient,
                   public Animated
{
public:
    LfoDisplay (const DisplayState& state, juce::AudioProcessorValueTreeState& parameters, int lfoIndex);

    void tick() override;
    void paint (juce::Graphics& g) override;

private:
    float readParameter (const char* lfo1Id, const char* lfo2Id) const;

    const DisplayState* state;
    ParameterLookup parameters; // read on every tick: each ID is looked up once
    int lfoIndex;
    // Shape, destination flag, phase and value as the last repaint showed them.
    std::array<float, 4> shown { -1.0f, -1.0f, -1.0f, -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoDisplay)
};

} // namespace kestralum
