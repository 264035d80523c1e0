/*
 * Creates the Note Mapper card's controls and places them when the card is laid out.
 * createControls must run first, because layout refers to each control by its parameter ID. Layout
 * replaces the card's sections with its title strip. It then stacks the three choice controls,
 * each under a group label, in a left column and sets the two knobs in a row to the right.
 */
#include "editor/MapperCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"

namespace kestralum
{

void MapperCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card)
{
    catalogue.setCurrentParent (card.content);
    const auto colour = Palette::accent;

    catalogue.makeChoiceControl ("chordType", {}, colour,
                                 "Note mapper: builds a chord from the sung note in the selected key and scale. Layers "
                                 "set to Chord 2 / Chord 3 / Bass sing its notes. Keys Only: chords come from held keys.");
    catalogue.makeChoiceControl ("arpMode", {}, colour,
                                 "Arpeggiator over the chord notes, used by layers whose note is set to Arp.");
    catalogue.makeChoiceControl ("arpRate", {}, colour,
                                 "Arpeggiator step length (follows the host tempo, 120 BPM in the standalone app).");
    catalogue.makeRotaryControl ("arpOctaves", "Octaves", colour, "Octave range of the arpeggio.", false);
    catalogue.makeRotaryControl ("arpGate", "Gate", colour,
                                 "Note length of each arpeggio step - short values give rhythmic chops.", false);
}

void MapperCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // The body starts under the 34-pixel title strip; a card shorter than that gets an empty body
    // instead of a negative offset.
    const auto top = juce::jmin (h, 34);

    // A strip width of w - 42, starting at x 8, ends 34 pixels from the right edge, which leaves
    // room for the collapse button at w - 29.
    card.resetContentSections (w - 42, 0, true);

    const auto bodyWidth = juce::jmax (0, w - 28);
    const auto body = juce::jmax (0, juce::jmax (0, h - top) - 8);
    // Half the body width, capped at 176: a body of 300 gives 150, and a body of 400 gives 176.
    const auto left = juce::jmin (bodyWidth / 2, 176, bodyWidth);

    juce::Rectangle<int> column (x + 14, y + top, left, body);
    // Each labelled choice is given a third of the body height.
    catalogue.addGroupLabel (column, body / 3, card.content, "chordType", "CHORD");
    catalogue.addGroupLabel (column, body / 3, card.content, "arpMode", "ARP");
    catalogue.addGroupLabel (column, body / 3, card.content, "arpRate", "RATE");

    // The gap shrinks to zero when the column already takes the whole body.
    const auto gap = juce::jmin (bodyWidth - left, 6);
    catalogue.layoutControlRow ({ "arpOctaves", "arpGate" }, { x + 14 + left + gap, y + top, bodyWidth - left - gap, body }, 2);
}

} // namespace kestralum
