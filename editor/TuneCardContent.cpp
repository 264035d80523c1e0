/*
 * Builds and lays out the Tune card. createControls makes six correction knobs and twelve note
 * toggles in the ControlCatalogue under the card's content. layout places them by their keys: the
 * knobs in one row and the note toggles in a strip at the bottom. The two functions share the
 * noteKeys table, so the keys always match.
 */
#include "editor/TuneCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"
#include "ui/ToggleControl.h"

namespace kestralum
{

namespace
{
    // These run in semitone order from C to B. noteCaptions uses the same order, and both are
    // indexed by the same note number.
    const char* const noteKeys[] = { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF",
                                     "noteFs", "noteG", "noteGs", "noteA", "noteAs", "noteB" };
    const char* const noteCaptions[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

void TuneCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card)
{
    catalogue.setCurrentParent (card.content);
    const auto colour = Palette::accent;

    // These knobs are registered under "tune." keys rather than their parameter IDs, and layout
    // finds them by those keys.
    catalogue.makeRotaryControlWithKey ("tune.correct", "correction", "Correct", colour,
                                        "Pitch correction amount towards the selected scale (or held MIDI note in MIDI "
                                        "mode).");
    catalogue.makeRotaryControlWithKey ("tune.speed", "retune", "Speed", colour,
                                        "Retune speed: how long the correction takes to reach the target note. 0 ms "
                                        "gives the hard robotic effect.");
    catalogue.makeRotaryControl ("keepVibrato", "Vibrato", colour,
                                 "How much of the singer's own vibrato stays while the note is corrected.", false);
    catalogue.makeRotaryControl ("tolCents", "Tolerance", colour,
                                 "Note tolerance: how much closer (in cents) the voice must be to a new scale note "
                                 "before the target changes. Stops vibrato from flipping notes.",
                                 false);
    catalogue.makeRotaryControl ("tolTime", "Tol Time", colour,
                                 "How long the voice must stay near the new note before the target changes.", false);
    catalogue.makeRotaryControlWithKey ("tune.tracking", "tracking", "Tracking", colour,
                                        "Pitch tracking tolerance. Higher values follow breathy or noisy voices, lower "
                                        "values only lock onto clean pitch.");

    for (int note = 0; note < 12; ++note)
    {
        auto* chip = catalogue.makeToggleControl (noteKeys[note], noteCaptions[note], colour,
                                                  "Switch a note off and the correction avoids it.");
        // Each note toggle is marked "chip" in the component's properties, which sets it apart
        // from the other toggles.
        chip->getProperties().set ("chip", true);
    }
}

void TuneCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto top = juce::jmin (h, 34);

    card.resetContentSections (w - 42, 0, false);

    // Below the strip: knobs, a 6 gap, the chip row and an 8 margin at the bottom.
    const auto inner = juce::jmax (0, w - 24);
    // For a height of 120: top is 34, rest is 78, the chips are 26 high starting at y + 86, and
    // the knobs get 46.
    const auto rest = juce::jmax (0, h - top - 8);
    const auto chipHeight = juce::jmin (26, rest);
    const auto chipY = y + top + rest - chipHeight;
    const auto knobHeight = juce::jmax (0, rest - chipHeight - 6);

    catalogue.layoutControlRow ({ "tune.correct", "tune.speed", "keepVibrato", "tolCents", "tolTime", "tune.tracking" },
                                { x + 12, y + top, inner, knobHeight }, 6);

    // Integer division can leave up to 11 pixels unused at the right. Each chip is inset 1 on each
    // side, so with inner = 576 the cell is 48 and each chip is 46 wide.
    const auto cell = inner / 12;

    for (int note = 0; note < 12; ++note)
        catalogue.placeControl (noteKeys[note], { x + 12 + note * cell + 1, chipY, juce::jmax (0, cell - 2), chipHeight });
}

} // namespace kestralum
