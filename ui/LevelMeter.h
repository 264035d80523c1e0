#pragma once

#include "engine/DisplayState.h"
#include "ui/Animated.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestralum
{

// Two-channel peak meter with peak hold, the highest peak in dBFS and a clip LED.
// Kind 0 shows the input, kind 1 the output with a dB scale; a click resets it and,
// on the output meter, also clears the engine's clip latch.
class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient,
                   public Animated
{
public:
    LevelMeter (DisplayState& state, int kind);

    void tick() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    int getKind() const noexcept { return kind; }
    float getLevel (int channel) const noexcept { return level[channel]; }
    float getPeakHold (int channel) const noexcept { return peakHold[channel]; }
    float getMaxPeak() const noexcept { return maxPeak; }
    bool isClipLatched() const noexcept { return clipLatched; }

    // The readout under the bars: the highest peak in dB, or "--".
    juce::String getReadoutText() const;

private:
    static constexpr int holdTicksAfterPeak = 45;

    // The engine's state; the output meter writes only its clip latch.
    DisplayState* state;
    int kind;
    float level[2] {};
    float peakHold[2] {};
    float maxPeak = 0.0f;
    int holdTicks[2] {};
    bool clipLatched = false;
    // What the last repaint showed: bar and hold heights, hold colours, readout and LED.
    std::array<float, 8> shown {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace kestralum
