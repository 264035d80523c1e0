#include "editor/SectionHost.h"

#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace kestralum
{

void SectionHost::paint (juce::Graphics& g)
{
    for (const auto& section : sections)
    {
        const auto& b = section.bounds;
        auto tx = (float) b.getX() + 16.0f;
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
                g.fillEllipse (tx, ty + 5.0f, 7.0f, 7.0f);
                tx += 14.0f;
            }
            else
            {
                tx += (float) section.titleInset;
            }

            const auto title = tr (section.title.toUpperCase());
            const auto font = uiFont (12.0f, true).withExtraKerningFactor (0.14f);
            g.setFont (font);
            g.setColour (Palette::text);
            g.drawText (title, juce::Rectangle<float> (tx, ty, (float) b.getWidth(), 17.0f),
                        juce::Justification::centredLeft, false);
            tx += font.getStringWidthFloat (title) + 12.0f;
        }

        if (section.statusText.isNotEmpty())
        {
            g.setFont (uiFont (11.0f, true));
            g.setColour (section.statusColour);

            if (section.statusArea.isEmpty())
            {
                const auto width = (float) (b.getX() + b.getWidth()) - tx - 8.0f;
                g.drawText (section.statusText, juce::Rectangle<float> (tx, ty, juce::jmax (0.0f, width), 17.0f),
                            juce::Justification::centredLeft, true);
            }
            else
            {
                g.drawText (section.statusText, section.statusArea, juce::Justification::centred, true);
            }
        }
    }

    const auto labelFont = uiFont (11.0f, true).withExtraKerningFactor (0.1f);

    for (const auto& label : labels)
    {
        if (! g.clipRegionIntersects (label.bounds.expanded (1)))
            continue;

        g.setFont (labelFont);
        g.setColour (Palette::textSecondary);
        g.drawText (tr (label.text), label.bounds, juce::Justification::centredLeft, false);
    }
}

} // namespace kestralum
