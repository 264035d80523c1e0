#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Process-wide: controls with keyboard focus draw a focus frame while this is set.
// The editor sets it on Tab and clears it at the next mouse press.
extern bool showFocusFrames;

// Stores the colour as the component's "accent" property; does not repaint.
void setAccentColour (juce::Component& component, juce::Colour colour);

// The "accent" of the component or of its nearest ancestor that has one, else fallback.
juce::Colour findAccentColour (const juce::Component* component, juce::Colour fallback);

// Reads a bool style property ("bipolar", "switch", "chip", "flat"); absent reads as false.
bool hasStyleFlag (const juce::Component& component, const juce::Identifier& name);

// The translucent rounded box behind buttons, combo boxes, toggles and module cards.
void drawGlassBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool highlighted);

// Multiplies a colour's alpha byte, rounded and capped at 255.
juce::Colour withAlphaScaled (juce::Colour colour, float factor);

} // namespace kestralum
