#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// A captioned lamp whose brightness shows activity (MIDI in, audio in, audio out).
class ActivityLed : public juce::Component, public juce::SettableTooltipClient
{
public:
    ActivityLed (const juce::String& caption, juce::Colour colour);

    // Called on every refresh tick; changes below 0.01 are ignored so an idle lamp costs no repaint.
    void setLevel (float level);
    float getLevel() const noexcept { return level; }

    void paint (juce::Graphics& g) override;

private:
    juce::String caption;
    juce::Colour colour;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivityLed)
};

} // namespace kestralum
