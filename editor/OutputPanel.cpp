/*
 * Creates the output gain, effects mix and clip guard controls on this panel and positions them,
 * along with the two optional meters. layout sets the panel's own bounds first. Every rectangle
 * after that is written in canvas coordinates and passed through local. Across the panel's span
 * from 1084 to 1416, the controls run left to right: gain, mix, guard, then the input and output
 * meters.
 */
#include "editor/OutputPanel.h"

#include "editor/ControlCatalogue.h"
#include "editor/PanelGeometry.h"
#include "ui/Palette.h"

namespace kestralum
{

void OutputPanel::createControls (ControlCatalogue& catalogue)
{
    catalogue.setCurrentParent (*this);
    const auto colour = Palette::accent4;

    catalogue.makeRotaryControl ("outGain", "Output", colour, "Output level.", true);
    catalogue.makeRotaryControl ("fxMix", "FX Mix", colour, "Dry/wet balance of the whole effects chain.", false);
    catalogue.makeToggleControl ("guard", "GUARD", colour, "Clip guard: soft-limits the output to stay below 0 dBFS.");
}

void OutputPanel::layout (const PanelGeometry& g, const ControlCatalogue& catalogue, juce::Component* inputMeter,
                          juce::Component* outputMeter)
{
    setBounds (g.outputPanel());
    const auto top = g.bottomTop;

    // A null meter is skipped.
    if (outputMeter != nullptr)
        outputMeter->setBounds (local ({ 1344, top + 10, 58, 114 }));

    if (inputMeter != nullptr)
        inputMeter->setBounds (local ({ 1306, top + 10, 36, 114 }));

    catalogue.placeControl ("guard", local ({ 1232, top + 62, 64, 26 }));
    catalogue.placeControl ("outGain", local ({ 1098, top + 30, 67, 94 }));
    catalogue.placeControl ("fxMix", local ({ 1165, top + 30, 67, 94 }));
}

} // namespace kestralum
