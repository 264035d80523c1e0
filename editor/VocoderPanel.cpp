/*
 * Builds and places the Vocoder panel. createControls makes the carrier choice and nine knobs in
 * the ControlCatalogue with the panel as parent. layout sets the panel's bounds from PanelGeometry
 * and gives canvas coordinates through local(): the carrier choice at the top right, the optional
 * bands display below it, and two rows of knobs under the display.
 */
#include "editor/VocoderPanel.h"

#include "editor/ControlCatalogue.h"
#include "editor/PanelGeometry.h"
#include "ui/Palette.h"

namespace kestralum
{

void VocoderPanel::createControls (ControlCatalogue& catalogue)
{
    catalogue.setCurrentParent (*this);
    const auto colour = Palette::accent2;

    catalogue.makeChoiceControl ("vocSource", {}, colour,
                                 "Vocoder carrier: the synthesizer, a buzz that follows your corrected pitch, or noise "
                                 "(whisper).");
    catalogue.makeRotaryControl ("vocBands", "Bands", colour, "Number of analysis/synthesis bands.", false);
    catalogue.makeRotaryControl ("vocEmphasis", "Emphasis", colour,
                                 "Tilts band levels towards highs (positive) or lows (negative).", true);
    catalogue.makeRotaryControl ("vocAttack", "Attack", colour, "Envelope follower attack time.", false);
    catalogue.makeRotaryControl ("vocRelease", "Release", colour, "Envelope follower release time.", false);
    catalogue.makeRotaryControl ("vocShift", "Shift", colour,
                                 "Moves the vocoder bands up or down in semitones: a smaller or a larger voice.", true);
    catalogue.makeRotaryControl ("vocBandWidth", "Bandwidth", colour,
                                 "Width of the vocoder bands: narrow rings with pitch, wide sounds smooth.", false);
    catalogue.makeRotaryControl ("vocCarrier", "Carrier", colour, "Carrier input level.", true);
    catalogue.makeRotaryControl ("vocModulator", "Modulator", colour, "Modulator (voice) input level.", true);
    catalogue.makeRotaryControl ("vocMix", "Mix", colour, "Level of the vocoder output in the mix.", false);
}

void VocoderPanel::layout (const PanelGeometry& g, const ControlCatalogue& catalogue, juce::Component* bandsDisplay)
{
    setBounds (g.vocoderPanel());
    const auto u = g.tuningX;
    const auto o = g.sideWidth;
    const auto c = g.displayWidth;
    const auto f = g.knobRows;

    // The carrier choice is 120 wide and ends 16 before u + 446 + sideWidth, so it follows the
    // side width.
    catalogue.placeControl ("vocSource", local ({ u + 446 + o - 136, 100, 120, 26 }));

    // The bands display is optional. It is 96 high and displayWidth wide, the same width as the
    // knob rows.
    if (bandsDisplay != nullptr)
        bandsDisplay->setBounds (local ({ u + 462, 130, c, 96 }));

    // The knob rows split knobRows at 234: four knobs take f / 2 and five take the rest, so 141
    // splits into 70 and 71.
    catalogue.layoutControlRow ({ "vocBands", "vocEmphasis", "vocShift", "vocBandWidth" }, local ({ u + 462, 234, c, f / 2 }), 5);
    catalogue.layoutControlRow ({ "vocAttack", "vocRelease", "vocCarrier", "vocModulator", "vocMix" },
                                local ({ u + 462, 234 + f / 2, c, f - f / 2 }), 5);
}

} // namespace kestralum
