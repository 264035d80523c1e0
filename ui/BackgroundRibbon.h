#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kestralum
{

// One glowing sine ribbon of the backdrop, in design units of the 1440 x 900 canvas.
struct BackgroundRibbon
{
    float centreY = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;     // radians
    float thickness = 0.0f; // half the ribbon's height
    float frequency = 0.0f; // main wave cycles across the canvas
    juce::Colour colour;

    // The point at `x` of the line at `offset` across the ribbon (-thickness top, +thickness bottom).
    juce::Point<float> pointAt (float x, float offset, float width) const;

    // Open path along the line at `offset`, from x = -40 to width + 40 in steps of 20.
    juce::Path upperEdge (float offset, float width) const;

    // The closed ribbon between its two edges.
    juce::Path outline (float width) const;
};

// The three ribbons in drawing order (top, middle, bottom), coloured from the current skin.
std::array<BackgroundRibbon, 3> makeBackgroundRibbons();

} // namespace kestralum
