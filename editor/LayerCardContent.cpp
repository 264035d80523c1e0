/*
 * Builds and arranges the controls of one voice-layer card, where layer 0 is layer A and any other
 * value is layer B. createControls registers each control in the catalogue under a key made by
 * key(), and layout later finds the same controls by those keys. Layout puts a title strip with
 * the On switch, engine choice and note choice along the top, and two rows of rotaries below it.
 */
#include "editor/LayerCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"
#include "ui/ToggleControl.h"

namespace kestralum
{

// Layer 0 gets the prefix "la" and every other value gets "lb", so key (1, "Tune") gives "lbTune".
juce::String LayerCardContent::key (int layer, const char* name)
{
    return juce::String (layer == 0 ? "la" : "lb") + name;
}

void LayerCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card, int layer)
{
    // The catalogue puts new controls into its current parent, so this has to come first for the
    // controls below to land inside the card's content.
    catalogue.setCurrentParent (card.content);
    const auto colour = layer == 0 ? Palette::accent3 : Palette::accent2Light;
    const auto id = [layer] (const char* name) { return key (layer, name); };

    auto* onSwitch = catalogue.makeToggleControl (id ("On"), "ON", colour, "Switch this voice layer on.");
    onSwitch->getProperties().set ("switch", true);

    catalogue.makeChoiceControl (id ("Engine"), {}, colour,
                                 "Voice: pitch-shifted copy of your voice. Vocoder: synth shaped by your voice. Talkbox: "
                                 "bright, very speech-like vocoder. Synth: voice-controlled synth.");
    catalogue.makeChoiceControl (id ("Note"), {}, colour,
                                 "Which note this layer sings: the lead note, the 2nd / 3rd chord tone from the note "
                                 "mapper (or held keys), a bass note an octave below, or the arpeggiator.");
    catalogue.makeRotaryControl (id ("Tune"), "Tune", colour,
                                 "Transposition of this layer in semitones (octave layers: -12 / +12).", true);
    catalogue.makeRotaryControl (id ("Fine"), "Fine", colour,
                                 "Fine tuning in cents - a few cents against the lead makes a natural double.", true);
    catalogue.makeRotaryControl (id ("Formant"), "Formant", colour, "Formant shift of this layer (vocal size / gender).", true);
    catalogue.makeRotaryControl (id ("Harmonics"), "Harmonics", colour,
                                 "Vocoder / Talkbox / Synth engines: from a pure tone to a bright saw.", false);
    catalogue.makeRotaryControl (id ("Noise"), "Noise", colour,
                                 "Breath noise added to the synthetic engines - restores consonants.", false);
    catalogue.makeRotaryControl (id ("Unison"), "Unison", colour, "Stacked copies of this layer.", false);
    catalogue.makeRotaryControl (id ("Detune"), "Detune", colour, "Pitch spread of the unison copies.", false);
    catalogue.makeRotaryControl (id ("Pan"), "Pan", colour, "Stereo position of this layer.", true);
    catalogue.makeRotaryControl (id ("Gain"), "Gain", colour, "Level of this layer.", false);
}

void LayerCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area, int layer)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // The title strip is at most 34 tall and never taller than the area itself.
    const auto top = juce::jmin (h, 34);
    const auto id = [layer] (const char* name) { return key (layer, name); };

    // Title strip: On switch at the left, the note choice ending 34 before the right edge, the engine before it.
    const auto stripY = y + 6;
    const auto stripHeight = juce::jmax (0, top - 12);
    const auto stripX = x + 24;
    // The strip leaves 24 at the left and 34 at the right, clamped at zero. For w = 400 the strip
    // is 342 wide: On takes 36, note takes 82 at stripX + 260, the gap is 6, and engine takes 86
    // at stripX + 168.
    const auto strip = juce::jmax (0, juce::jmax (0, w - 24) - 34);
    // Space is handed out in a fixed order: On first, then note, then the gap, then engine. A
    // narrow strip therefore squeezes engine first; with a strip of 100, On gets 36, note gets 64,
    // and the gap and engine get 0.
    const auto onWidth = juce::jmin (strip, 36);
    auto remaining = strip - onWidth;
    const auto noteWidth = juce::jmin (remaining, 82);
    const auto noteX = stripX + strip - noteWidth;
    remaining -= noteWidth;
    const auto gap = juce::jmin (remaining, 6);
    remaining -= gap;
    const auto engineWidth = juce::jmin (remaining, 86);
    const auto engineX = noteX - gap - engineWidth;

    card.resetContentSections (engineX - 4, 42, false);

    catalogue.placeControl (id ("On"), { stripX, stripY, onWidth, stripHeight });
    catalogue.placeControl (id ("Note"), { noteX, stripY, noteWidth, stripHeight });
    catalogue.placeControl (id ("Engine"), { engineX, stripY, engineWidth, stripHeight });

    const auto bodyWidth = juce::jmax (0, w - 20);
    // The body is the height below the strip minus 6, and it never goes below zero.
    const auto body = juce::jmax (0, juce::jmax (0, h - top) - 6);

    catalogue.layoutControlRow ({ id ("Tune"), id ("Fine"), id ("Formant"), id ("Harmonics"), id ("Noise") },
                                { x + 10, y + top, bodyWidth, body / 2 }, 5);
    // The second row gets body - body / 2, so an odd pixel goes to it; a body of 151 splits into
    // rows of 75 and 76.
    catalogue.layoutControlRow ({ id ("Unison"), id ("Detune"), id ("Pan"), id ("Gain") },
                                { x + 10, y + top + body / 2, bodyWidth, body - body / 2 }, 5);
}

} // namespace kestralum
