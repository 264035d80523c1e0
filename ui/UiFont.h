#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

// The interface font: "Segoe UI" (or "Segoe UI Semibold"), with a close stand-in
// where those typefaces are not installed.
juce::Font uiFont (float height, bool semibold = false);

// The largest uiFont not above `height` (in 0.5 steps) at which the text fits
// `maxWidth` on one line, stopping at about `minimumHeight`.
juce::Font fitFontToWidth (const juce::String& text, float maxWidth, float height,
                           bool semibold, float minimumHeight);

// Width of the glyphs of the text laid out on one line, white space not counted.
float inkWidth (const juce::String& text, const juce::Font& font);

} // namespace kestralum
