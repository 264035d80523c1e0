#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

// Design canvas size in units; the render scale maps units to pixels.
constexpr int kCanvasWidth = 1440;
constexpr int kCanvasHeight = 900;

// The backdrop (skin gradient and three glowing ribbons) as an ARGB image of
// 1440 * scale by 900 * scale pixels.
juce::Image renderBackground (float scale);

// A quarter-size, blurred and more saturated copy of a rendered backdrop.
juce::Image makeFrostedCopy (const juce::Image& background);

// One glass panel at `bounds` (design units); `frosted` comes from makeFrostedCopy
// of a backdrop rendered at `scale`.
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::Image& frosted, float scale);

// In-place running-sum box blur, three passes over rows then columns.
void boxBlur (juce::Image& image, int radius);

// In-place saturation change around the luma 0.3 r + 0.59 g + 0.11 b.
void saturate (juce::Image& image, float amount);

} // namespace kestralum
