/*
 * Paints the title line, status text and group labels of every section and label it holds,
 * skipping any whose area lies outside the graphics clip, so repaints of small displays inside a
 * panel stay cheap. titleStart, afterTitle and statusBox share one horizontal layout, so statusBox
 * hands callers the same rectangle that paint draws the status into.
 */
#include "editor/SectionHost.h"

#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace kestralum
{

juce::Font SectionHost::titleFont() { return uiFont (12.0f, true).withExtraKerningFactor (0.14f); }
juce::Font SectionHost::statusFont() { return uiFont (11.0f, true); }
juce::Font SectionHost::labelFont() { return uiFont (11.0f, true).withExtraKerningFactor (0.1f); }

namespace
{
// Where the title begins, and where the text after it may begin.
float titleStart (const Section& section)
{
    // 16 px from the panel edge, then 14 for the accent dot or the given inset: at x 100 the title
    // starts at 130, or at 156 with an inset of 40.
    return (float) section.bounds.getX() + 16.0f + (section.titleInset <= 0 ? 14.0f : (float) section.titleInset);
}

float afterTitle (const Section& section)
{
    auto x = (float) section.bounds.getX() + 16.0f;
    if (section.title.isNotEmpty())
        x = titleStart (section) + SectionHost::titleFont().getStringWidthFloat (tr (section.title.toUpperCase())) + 12.0f;
    return x;
}
} // namespace

juce::Rectangle<float> SectionHost::statusBox (const Section& section)
{
    // A status area of its own overrides the layout after the title.
    if (! section.statusArea.isEmpty())
        return section.statusArea.toFloat();

    const auto& b = section.bounds;
    const auto x = afterTitle (section);
    // Runs to 8 px before the panel's right edge; jmax keeps the width from going below zero.
    const auto width = (float) (b.getX() + b.getWidth()) - x - 8.0f;
    return { x, (float) b.getY() + 12.0f, juce::jmax (0.0f, width), 17.0f };
}

void SectionHost::paint (juce::Graphics& g)
{
    for (const auto& section : sections)
    {
        const auto& b = section.bounds;
        const auto ty = (float) b.getY() + 12.0f;

        // A repaint of a display inside a panel need not lay out the panel's title and status.
        const juce::Rectangle<int> band (b.getX(), (int) ty - 1, b.getWidth() + 64 + std::max (section.titleInset, 0), 19);
        const bool bandVisible = g.clipRegionIntersects (band);
        const bool statusAreaVisible = ! section.statusArea.isEmpty()
                                       && g.clipRegionIntersects (section.statusArea.expanded (1));

        if (! bandVisible && ! statusAreaVisible)
            continue;

        if (section.title.isNotEmpty() && bandVisible)
        {
            if (section.titleInset <= 0)
            {
                g.setColour (section.accentColour);
                g.fillEllipse ((float) b.getX() + 16.0f, ty + 5.0f, 7.0f, 7.0f);
            }

            g.setFont (titleFont());
            g.setColour (Palette::text);
            g.drawText (tr (section.title.toUpperCase()),
                        juce::Rectangle<float> (titleStart (section), ty, (float) b.getWidth(), 17.0f),
                        juce::Justification::centredLeft, false);
        }

        if (section.statusText.isNotEmpty())
        {
            g.setFont (statusFont());
            g.setColour (readableOnGlass (section.statusColour, 4.5));
            g.drawText (section.statusText, statusBox (section),
                        section.statusArea.isEmpty() ? juce::Justification::centredLeft : juce::Justification::centred,
                        true);
        }
    }

    for (const auto& label : labels)
    {
        // Skips labels outside the clip, counting one pixel beyond their bounds.
        if (! g.clipRegionIntersects (label.bounds.expanded (1)))
            continue;

        g.setFont (labelFont());
        g.setColour (Palette::textSecondary);
        g.drawText (tr (label.text), label.bounds, juce::Justification::centredLeft, false);
    }
}

} // namespace kestralum
