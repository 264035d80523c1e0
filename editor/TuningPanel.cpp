/*
 * Builds and places the untitled tuning panel. createControls makes its knobs and choices in the
 * ControlCatalogue with the panel itself as parent. layout sets the panel's bounds from
 * PanelGeometry, then gives canvas coordinates, offset by tuningX, through local(). The optional
 * circular display is centred between a left and a right column of four small knobs. statusArea
 * gives the canvas rectangle of the status line under the panel.
 */
#include "editor/TuningPanel.h"

#include "editor/ControlCatalogue.h"
#include "editor/PanelGeometry.h"
#include "ui/Palette.h"
#include "ui/RotaryControl.h"

#include <utility>

namespace kestralum
{

namespace
{
    // This caps the knob size so that four rows fit in each column beside the display.
    constexpr int smallKnobSize = 38;
}

void TuningPanel::createControls (ControlCatalogue& catalogue)
{
    catalogue.setCurrentParent (*this);

    catalogue.makeRotaryControl ("inputGain", "Input", Palette::accent3,
                                 "Input sensitivity: gain applied before pitch tracking, the voice path and the vocoder "
                                 "modulator.",
                                 true);
    catalogue.makeRotaryControl ("tracking", "Tracking", Palette::accent,
                                 "Pitch tracking tolerance. Higher values follow breathy or noisy voices, lower values "
                                 "only lock onto clean pitch.",
                                 false);
    catalogue.makeRotaryControl ("correction", "Correct", Palette::accent,
                                 "Pitch correction amount towards the selected scale (or held MIDI note in MIDI mode).",
                                 false);
    catalogue.makeRotaryControl ("retune", "Pitch Glide", Palette::accent,
                                 "Retune speed: how long the correction takes to reach the target note. 0 ms gives the "
                                 "hard robotic effect.",
                                 false);
    catalogue.makeRotaryControl ("formant", "Formant", Palette::accent3,
                                 "Formant shift: moves the vocal-tract resonances independently of pitch.", true);
    catalogue.makeRotaryControl ("character", "Character", Palette::accent3,
                                 "Voice character: negative values smooth the spectral envelope, positive values "
                                 "exaggerate resonances.",
                                 true);
    catalogue.makeRotaryControl ("synthBlend", "Synth Blend", Palette::accent2,
                                 "Level of the direct synthesizer signal in the mix.", false);
    catalogue.makeRotaryControl ("mix", "Mix", Palette::accent4, "Master dry/wet mix.", false);
    catalogue.makeChoiceControl ("rootNote", {}, Palette::accent,
                                 "The key of the scale. It tunes your voice when no key is pressed: a key you press "
                                 "sets the note itself.");
    catalogue.makeChoiceControl ("scale", {}, Palette::accent,
                                 "Major, minor and other scales: the notes your voice is tuned to when no key is "
                                 "pressed. A note that is in both scales does not change.");
    catalogue.makeChoiceControl ("correctMode", {}, Palette::accent,
                                 "Auto: a pressed key sets the note, otherwise the scale. Scale: always the scale, "
                                 "keys only play the synth. MIDI: only pressed keys tune the voice.");
}

juce::Rectangle<int> TuningPanel::statusArea (const PanelGeometry& g) noexcept
{
    // The status line is 430 wide, the same width layout centres the display in, and sits 40 above
    // mainBottom.
    return { g.tuningX, g.mainBottom - 40, 430, 18 };
}

void TuningPanel::layout (const PanelGeometry& g, const ControlCatalogue& catalogue, juce::Component* circularDisplay)
{
    setBounds (g.tuningPanel());
    const auto u = g.tuningX;

    // The three choices share a row at y 105: 64, 146 and 64 wide, with gaps of 8.
    catalogue.placeControl ("rootNote", local ({ u + 70, 105, 64, 28 }));
    catalogue.placeControl ("scale", local ({ u + 142, 105, 146, 28 }));
    catalogue.placeControl ("correctMode", local ({ u + 296, 105, 64, 28 }));

    // This is the height left for the display and the knob columns below y 140. With mainBottom =
    // 600, v is 420, side is 284 and the display's top is at 140 + 68.
    const auto v = juce::jmax (0, juce::jmax (0, g.mainBottom - 154) - 26);
    const auto side = juce::jmin (v, 284);

    if (circularDisplay != nullptr)
        circularDisplay->setBounds (local ({ u + (430 - side) / 2, 140 + (v - side) / 2, side, side }));

    // Each knob row gets a quarter of v, so v = 420 puts the rows 105 apart.
    const auto step = v / 4;
    const char* leftColumn[] = { "inputGain", "tracking", "correction", "retune" };
    const char* rightColumn[] = { "formant", "character", "synthBlend", "mix" };

    for (int row = 0; row < 4; ++row)
    {
        // Both columns are 76 wide. The right one starts at u + 348 and ends at u + 424, inside
        // the 430 width.
        for (const auto& [key, x] : { std::pair<const char*, int> { leftColumn[row], u + 6 },
                                      std::pair<const char*, int> { rightColumn[row], u + 348 } })
        {
            // A key with no rotary control in the catalogue is skipped.
            if (auto* knob = catalogue.findRotaryControl (key))
            {
                knob->setMaxKnobSize (smallKnobSize);
                knob->setBounds (local ({ x, 140 + row * step, 76, juce::jmax (0, step) }));
                knob->resized(); // the knob size changed even where the bounds did not
            }
        }
    }
}

} // namespace kestralum
