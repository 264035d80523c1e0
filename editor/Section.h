#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

// One titled panel of a SectionHost: its title line, accent dot and status text.
struct Section
{
    juce::Rectangle<int> bounds;
    juce::String title;            // English; empty draws no title line
    juce::Colour accentColour;
    juce::String statusText;
    juce::Colour statusColour;
    int titleInset = 0;            // 0: accent dot before the title; above 0: no dot, title moved right
    juce::Rectangle<int> statusArea; // empty: the status follows the title
    juce::String statusKey;        // empty: the status is looked up by the title
};

} // namespace kestralum
