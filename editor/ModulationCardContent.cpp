/*
 * Builds the Modulation card as two rows, one per LFO, keyed "lfo1…" and "lfo2…". Each row holds
 * an optional display component and seven controls. createControls adds the displays and controls
 * to the card's content host. layout must come after it and be given the same displays. layout
 * splits the body height between the rows and fills each row from left to right: label, display,
 * shape and destination stack, sync switch, then three knob cells. Every column width is capped
 * with jmin, so on a narrow card the later columns shrink first.
 */
#include "editor/ModulationCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"

namespace kestralum
{

namespace
{
    // The index is zero-based, but the key is one-based: lfoKey (1, "Rate") gives "lfo2Rate".
    juce::String lfoKey (int lfo, const char* name)
    {
        return "lfo" + juce::String (lfo + 1) + name;
    }
}

void ModulationCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card, juce::Component* lfo1Display,
                                            juce::Component* lfo2Display)
{
    catalogue.setCurrentParent (card.content);
    const auto colour = Palette::accent2Light;

    for (int lfo = 0; lfo < 2; ++lfo)
    {
        // A null display is skipped, and the rest of the row is still built.
        if (auto* display = lfo == 0 ? lfo1Display : lfo2Display)
            card.content.addAndMakeVisible (*display);

        catalogue.makeChoiceControl (lfoKey (lfo, "Shape"), {}, colour, "LFO waveform");
        catalogue.makeRotaryControl (lfoKey (lfo, "Rate"), "Rate", colour, "LFO rate in Hz.", false);
        catalogue.makeToggleControl (lfoKey (lfo, "Sync"), "SYNC", colour, "Sync the LFO to the host tempo.");
        // It carries the same "Rate" label as the free rate knob because both sit in one cell.
        catalogue.makeRotaryControl (lfoKey (lfo, "Div"), "Rate", colour,
                                     "LFO cycle length in musical divisions (tempo synced).", false);
        catalogue.makeRotaryControl (lfoKey (lfo, "Depth"), "Depth", colour, "LFO depth.", false);
        catalogue.makeChoiceControl (lfoKey (lfo, "Dest"), {}, colour, "Modulation destination");
        catalogue.makeRotaryControl (lfoKey (lfo, "Amount"), "Amount", colour,
                                     "Bipolar modulation amount applied to the destination.", true);
    }
}

void ModulationCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area,
                                    juce::Component* lfo1Display, juce::Component* lfo2Display)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto top = juce::jmin (h, 34);

    // This is the same title strip as on the other cards, clearing the labels so that the LFO
    // labels pushed below are not doubled on each relayout.
    card.resetContentSections (w - 42, 0, true);

    const auto bodyWidth = juce::jmax (0, w - 28);
    const auto body = juce::jmax (0, juce::jmax (0, h - top) - 8);
    // The row label column is up to 46 pixels wide; the content starts after it, 14 pixels in from
    // the card edge.
    const auto labelWidth = juce::jmin (bodyWidth, 46);
    const auto contentX = x + 14 + labelWidth;
    const auto contentWidth = bodyWidth - labelWidth;

    for (int lfo = 0; lfo < 2; ++lfo)
    {
        // The first row gets the rounded-down half, and the second gets the rest: a body of 151
        // gives rows of 75 and 76 that meet without a gap.
        const auto rowY = y + top + (lfo == 0 ? 0 : body / 2);
        const auto r = lfo == 0 ? body / 2 : body - body / 2;

        card.content.labels.push_back ({ { x + 14, rowY, labelWidth, r }, "LFO " + juce::String (lfo + 1) });

        const auto d = juce::jmin (contentWidth, 84);

        if (auto* display = lfo == 0 ? lfo1Display : lfo2Display)
            display->setBounds (contentX, rowY + 5, juce::jmax (0, d), juce::jmax (0, r - 10));

        const auto g1 = juce::jmin (contentWidth - d, 8);
        const auto choiceColumn = juce::jmin (contentWidth - d - g1, 112);
        // The choice boxes stay 112 wide and centred on their column; if the column shrinks to
        // 100, they start 6 pixels to its left.
        const auto choiceX = contentX + d + g1 + (choiceColumn - 112) / 2;
        // The two 27-high boxes with a 4-pixel gap make a 58-high block, centred in the row: for r
        // = 75, it starts 8 pixels down.
        const auto blockY = rowY + (r - 58) / 2;
        catalogue.placeControl (lfoKey (lfo, "Shape"), { choiceX, blockY, 112, 27 });
        catalogue.placeControl (lfoKey (lfo, "Dest"), { choiceX, blockY + 31, 112, 27 });

        const auto rest = contentWidth - d - g1 - choiceColumn;
        const auto g2 = juce::jmin (rest, 8);
        const auto syncColumn = juce::jmin (rest - g2, 56);
        catalogue.placeControl (lfoKey (lfo, "Sync"),
                                { contentX + d + g1 + choiceColumn + g2 + (syncColumn - 56) / 2, rowY + (r - 26) / 2, 56, 26 });

        // Rate and division share a cell; the refresh tick shows one of them.
        const auto k0 = contentX + d + g1 + choiceColumn + g2 + syncColumn;
        // Integer division can leave up to 2 pixels unused at the right end of the row.
        const auto cell = (contentWidth - d - g1 - choiceColumn - g2 - syncColumn) / 3;
        catalogue.placeControl (lfoKey (lfo, "Rate"), { k0, rowY, cell, r });
        catalogue.placeControl (lfoKey (lfo, "Div"), { k0, rowY, cell, r });
        catalogue.placeControl (lfoKey (lfo, "Depth"), { k0 + cell, rowY, cell, r });
        catalogue.placeControl (lfoKey (lfo, "Amount"), { k0 + 2 * cell, rowY, cell, r });
    }
}

} // namespace kestralum
