/*
 * Keeps per-component style data in JUCE component properties and supplies shared drawing helpers:
 * an accent colour inherited down the parent chain, boolean style flags, alpha scaling and the
 * glass box drawn behind controls.
 */
#include "ui/ComponentStyle.h"

#include "ui/Palette.h"

#include <cmath>

namespace kestralum
{

bool showFocusFrames = false;

namespace
{
    const juce::Identifier accentProperty { "accent" };
}

void setAccentColour (juce::Component& component, juce::Colour colour)
{
    // Stored as a signed int; findAccentColour casts it back to uint32 to recover the same ARGB
    // bits.
    component.getProperties().set (accentProperty, (int) colour.getARGB());
}

juce::Colour findAccentColour (const juce::Component* component, juce::Colour fallback)
{
    // Walks up from the component through its parents; the first one with a non-void accent wins.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        const auto* value = c->getProperties().getVarPointer (accentProperty);

        if (value != nullptr && ! value->isVoid())
            return juce::Colour ((juce::uint32) (int) *value);
    }

    return fallback;
}

bool hasStyleFlag (const juce::Component& component, const juce::Identifier& name)
{
    return (bool) component.getProperties()[name];
}

juce::Colour withAlphaScaled (juce::Colour colour, float factor)
{
    // For example, alpha 200 scaled by 1.8 gives 360, which is capped to 255; negative products
    // clamp to 0.
    const auto alpha = std::lround ((double) colour.getAlpha() * (double) factor);
    return colour.withAlpha ((juce::uint8) juce::jlimit<long> (0, 255, alpha));
}

void drawGlassBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool highlighted)
{
    g.setColour (highlighted ? withAlphaScaled (Palette::frameFill, 1.8f) : Palette::frameFill);
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (highlighted ? withAlphaScaled (Palette::frameLine, 1.5f) : Palette::frameLine);
    g.drawRoundedRectangle (area, cornerSize, 1.0f);
}

} // namespace kestralum
