#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum::test
{

// WCAG 2 relative luminance of an opaque colour, and the contrast ratio (L1 + 0.05) / (L2 + 0.05).
double luminance (juce::Colour c);
double contrast (juce::Colour a, juce::Colour b);

struct Measured
{
    double ratio = 0.0;
    juce::Colour text, background;
};

// The contrast of what is drawn in a box of a rendered image: the background is the
// per-channel median of the box's pixels (text or a line covers only a part of it), the
// drawn colour the box's pixel of the highest contrast against that background.
Measured measureContrast (const juce::Image& image, juce::Rectangle<int> box);

} // namespace kestralum::test
