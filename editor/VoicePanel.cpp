/*
 * Builds the Voice panel's seven rotary knobs in the shared control catalogue, then sizes the
 * panel and places an optional spectrum display and two knob rows inside it. createControls has to
 * run before layout, because layout arranges the knobs by the IDs createControls gave them. Every
 * position comes from the shared panel geometry plus fixed offsets.
 */
#include "editor/VoicePanel.h"

#include "editor/ControlCatalogue.h"
#include "editor/PanelGeometry.h"
#include "ui/Palette.h"

namespace kestralum
{

void VoicePanel::createControls (ControlCatalogue& catalogue)
{
    // The knobs made below belong to this panel, so the catalogue's parent is set before any of
    // them is created.
    catalogue.setCurrentParent (*this);
    const auto colour = Palette::accent3;

    catalogue.makeRotaryControl ("pitchShift", "Pitch Shift", colour,
                                 "Transposes the voice in semitones without changing its formants or duration.", true);
    catalogue.makeRotaryControl ("brightness", "Brightness", colour, "High-shelf tone control for the processed voice.", true);
    catalogue.makeRotaryControl ("presence", "Presence", colour, "Mid-range presence boost or cut around 3 kHz.", true);
    catalogue.makeRotaryControl ("unvoiced", "Unvoiced", colour,
                                 "Amount of original sibilance and breath blended back in while the voice is unpitched. "
                                 "In the vocoder it lets s and sh hiss as noise instead of buzzing.",
                                 false);
    catalogue.makeRotaryControl ("width", "Width", colour, "Stereo width of the voice and vocoder bands (mono compatible).", false);
    catalogue.makeRotaryControl ("voiceBlend", "Voice Blend", colour, "Level of the processed voice in the mix.", false);
    catalogue.makeRotaryControl ("gate", "Gate", colour,
                                 "Input noise gate threshold. Signals below it are muted, which stops room noise and "
                                 "speaker spill from triggering the effect. Fully left = off.",
                                 false);
}

void VoicePanel::layout (const PanelGeometry& g, const ControlCatalogue& catalogue, juce::Component* spectrum)
{
    setBounds (g.voicePanel());
    // m, c and f come straight from the geometry: the left edge, the display width and the
    // combined height of both knob rows.
    const auto m = g.left;
    const auto c = g.displayWidth;
    const auto f = g.knobRows;

    // The spectrum is optional: with none passed, the knobs keep their places and the strip above
    // them stays empty.
    if (spectrum != nullptr)
        spectrum->setBounds (local ({ m + 16, 130, c, 96 }));

    // Three knobs centred under four.
    catalogue.layoutControlRow ({ "pitchShift", "brightness", "presence", "unvoiced" }, local ({ m + 16, 234, c, f / 2 }), 4);
    // The second row takes f - f / 2 instead of f / 2, so an odd height loses no pixel: with f =
    // 101 the rows get 50 and 51.
    catalogue.layoutControlRow ({ "width", "voiceBlend", "gate" }, local ({ m + 16, 234 + f / 2, c, f - f / 2 }), 4);
}

} // namespace kestralum
