/*
 * Builds and places the Effects card's controls. createControls() makes the card's content the
 * catalogue's current parent and creates one control per parameter key. layout() then looks each
 * control up by key and sets its bounds, so it must run after createControls(); a key that was
 * never made is skipped. The effectGroups table fixes the grid: entry n goes to row n / 3 and
 * column n % 3, with its switch at the left of the column and its three keys in equal cells after
 * it.
 */
#include "editor/EffectsCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"

namespace kestralum
{

namespace
{
    // One grid cell: the key of its on/off switch and the keys of its three cell controls, from
    // left to right.
    struct EffectGroup
    {
        const char* toggle;
        const char* knobs[3];
    };

    // Rows of three columns: EQ, DRIVE, FILTER over CHORUS, DELAY, REVERB.
    const EffectGroup effectGroups[] = {
        { "eqOn", { "eqLow", "eqMid", "eqHigh" } },
        { "driveOn", { "drive", "warmth", "driveMix" } },
        { "filterOn", { "filterType", "cutoff", "resonance" } },
        { "chorusOn", { "chorusRate", "chorusDepth", "chorusMix" } },
        { "delayOn", { "delayTime", "feedback", "delayMix" } },
        { "reverbOn", { "reverbSize", "damping", "reverbMix" } },
    };

    // The delay's two switches are stacked 28 apart, which makes a block 54 tall.
    constexpr int switchWidth = 60;
    constexpr int switchHeight = 26;
}

void EffectsCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card)
{
    // This must come first, because each factory call puts its control into the current parent.
    catalogue.setCurrentParent (card.content);
    const auto colour = Palette::accent4;

    catalogue.makeToggleControl ("eqOn", "EQ", colour, "3-band EQ on/off (first in the chain).");
    catalogue.makeRotaryControl ("eqLow", "Low", colour, "Low shelf at 120 Hz.", true);
    catalogue.makeRotaryControl ("eqMid", "Mid", colour, "Bell at 1.5 kHz.", true);
    catalogue.makeRotaryControl ("eqHigh", "High", colour, "High shelf at 7 kHz.", true);
    catalogue.makeToggleControl ("driveOn", "DRIVE", colour, "Saturation on/off");
    catalogue.makeRotaryControl ("drive", "Drive", colour, "Saturation drive.", false);
    catalogue.makeRotaryControl ("warmth", "Warmth", colour, "Asymmetric (even harmonic) saturation.", false);
    catalogue.makeRotaryControl ("driveMix", "Mix", colour, "Saturation dry/wet.", false);
    catalogue.makeToggleControl ("filterOn", "FILTER", colour, "Filter on/off");
    // No caption. layout() puts this choice box, 26 pixels tall, in the filter group's first cell.
    catalogue.makeChoiceControl ("filterType", {}, colour, "Filter type");
    catalogue.makeRotaryControl ("cutoff", "Cutoff", colour, "Filter cutoff frequency.", false);
    catalogue.makeRotaryControl ("resonance", "Reso", colour, "Filter resonance.", false);
    catalogue.makeToggleControl ("chorusOn", "CHORUS", colour, "Chorus on/off");
    catalogue.makeRotaryControl ("chorusRate", "Rate", colour, "Chorus rate.", false);
    catalogue.makeRotaryControl ("chorusDepth", "Depth", colour, "Chorus depth.", false);
    catalogue.makeRotaryControl ("chorusMix", "Mix", colour, "Chorus dry/wet.", false);
    catalogue.makeToggleControl ("delayOn", "DELAY", colour, "Delay on/off");
    // delaySync and delayDiv are not in effectGroups, so layout() places them by name within the
    // delay group.
    catalogue.makeToggleControl ("delaySync", "SYNC", colour, "Sync the delay time to the host tempo.");
    catalogue.makeRotaryControl ("delayTime", "Time", colour, "Delay time in milliseconds.", false);
    catalogue.makeRotaryControl ("delayDiv", "Time", colour, "Delay time as a tempo division.", false);
    catalogue.makeRotaryControl ("feedback", "Feedback", colour, "Delay feedback (internally limited for stability).", false);
    catalogue.makeRotaryControl ("delayMix", "Mix", colour, "Delay level.", false);
    catalogue.makeToggleControl ("reverbOn", "REVERB", colour, "Reverb on/off");
    catalogue.makeRotaryControl ("reverbSize", "Size", colour, "Reverb room size.", false);
    catalogue.makeRotaryControl ("damping", "Damping", colour, "Reverb high-frequency damping.", false);
    catalogue.makeRotaryControl ("reverbMix", "Mix", colour, "Reverb level.", false);
}

void EffectsCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // A strip up to 34 tall is left above the grid. When the area is shorter than that, the strip
    // takes all of it and the rows get no height.
    const auto top = juce::jmin (h, 34);

    card.resetContentSections (w - 42, 0, false);

    const auto body = juce::jmax (0, juce::jmax (0, h - top) - 8);
    // Example: h = 242 gives body = 242 - 34 - 8 = 200 and two rows of 100. The clamps keep body
    // at 0 when h is 42 or less.
    const auto rowHeight = body / 2;
    const juce::Rectangle<int> columns (x + 10, y + top, juce::jmax (0, w - 20), rowHeight);

    for (int group = 0; group < 6; ++group)
    {
        const auto& effect = effectGroups[group];
        const auto rowY = y + top + (group / 3) * rowHeight;
        const auto column = ControlCatalogue::columnOf (columns, group % 3, 3);
        // For a column 200 wide: inner is 192, switchColumn 60 and knobWidth (192 - 60) / 3 = 44;
        // the switch sits at column x + 4 and the knobs start at column x + 64. A column under 68
        // wide shrinks switchColumn to inner. The switch then keeps its width and moves left so it
        // stays centred, and knobWidth becomes 0.
        const auto inner = juce::jmax (0, column.getWidth() - 8);
        const auto switchColumn = juce::jmin (inner, switchWidth);
        const auto knobWidth = (inner - switchColumn) / 3;
        const auto switchX = column.getX() + 4 + (switchColumn - switchWidth) / 2;
        const auto knobX = column.getX() + switchColumn + 4;

        if (juce::String (effect.toggle) == "delayOn")
        {
            // Centres the 54-tall block of the delay and sync switches in the row.
            const auto blockY = rowY + (rowHeight - 54) / 2;
            catalogue.placeControl ("delayOn", { switchX, blockY, switchWidth, switchHeight });
            catalogue.placeControl ("delaySync", { switchX, blockY + 28, switchWidth, switchHeight });
        }
        else
        {
            catalogue.placeControl (effect.toggle, { switchX, rowY + (rowHeight - switchHeight) / 2, switchWidth, switchHeight });
        }

        for (int j = 0; j < 3; ++j)
        {
            const juce::String key (effect.knobs[j]);

            // The choice box is centred in height in its cell; every other key fills a full-height
            // cell.
            if (key == "filterType")
                catalogue.placeControl (key, { knobX, rowY + (rowHeight - 26) / 2, knobWidth, 26 });
            else
                catalogue.placeControl (key, { knobX + j * knobWidth, rowY, knobWidth, rowHeight });
        }

        // The delay's tempo division shares the time knob's cell.
        if (juce::String (effect.toggle) == "delayOn")
            catalogue.placeControl ("delayDiv", { knobX, rowY, knobWidth, rowHeight });
    }
}

} // namespace kestralum
