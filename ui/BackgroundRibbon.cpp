/*
 * Traces the backdrop's ribbons as polylines. pointAt gives the height of one line across a ribbon
 * at an x, upperEdge samples that line every 20 units from 40 units left of the canvas to 40 units
 * past its right edge, and outline adds the bottom line walked back to close the shape.
 * makeBackgroundRibbons fills three ribbons from fixed numbers and the current skin's colours.
 */
#include "ui/BackgroundRibbon.h"

#include "ui/Palette.h"

#include <cmath>

namespace kestralum
{

namespace
{
    constexpr float overhang = 40.0f;
    constexpr float step = 20.0f;
}

juce::Point<float> BackgroundRibbon::pointAt (float x, float offset, float width) const
{
    // t is the fraction of the canvas width, so frequency counts whole wave cycles across it.
    const auto t = x / width;

    // 6.283 rather than 2 pi is part of the look; the last term makes the ribbon swell and narrow.
    const auto y = centreY
                   + amplitude * std::sin (6.283f * frequency * t + phase)
                   + 0.42f * amplitude * std::sin (14.4f * frequency * t + 1.7f * phase)
                   + (0.7f * std::abs (std::sin (5.1f * t + phase)) + 0.3f) * offset;

    return { x, y };
}

juce::Path BackgroundRibbon::upperEdge (float offset, float width) const
{
    juce::Path path;
    path.startNewSubPath (pointAt (-overhang, offset, width));

    for (auto x = -overhang + step; x <= width + overhang; x += step)
        path.lineTo (pointAt (x, offset, width));

    return path;
}

juce::Path BackgroundRibbon::outline (float width) const
{
    auto path = upperEdge (-thickness, width);

    // The bottom line runs from right to left, so the path goes once round the ribbon before
    // closeSubPath joins it to the start.
    for (auto x = width + overhang; x >= -overhang; x -= step)
        path.lineTo (pointAt (x, thickness, width));

    path.closeSubPath();
    return path;
}

std::array<BackgroundRibbon, 3> makeBackgroundRibbons()
{
    const auto& skin = kSkinTable[(size_t) currentSkinIndex()];

    // Fields in order: centreY, amplitude, phase, thickness, frequency, colour; the middle ribbon,
    // for example, is centred at 470 and spans 84 units to each side.
    return { {
        { 140.0f, 70.0f, 0.6f, 62.0f, 1.1f, juce::Colour (skin[SkinSlot::ribbonTop]) },
        { 470.0f, 105.0f, 2.4f, 84.0f, 0.9f, juce::Colour (skin[SkinSlot::ribbonMiddle]) },
        { 760.0f, 80.0f, 4.3f, 70.0f, 1.25f, juce::Colour (skin[SkinSlot::ribbonBottom]) },
    } };
}

} // namespace kestralum
