/*
 * Builds and lays out the Synthesizer card. createControls registers the oscillator, envelope and
 * voice controls in the ControlCatalogue under the card's content, and adds the optional envelope
 * display there. layout then places each control by the key it was created with, so both functions
 * must agree on the keys. Sizes are clamped with jmin and jmax throughout, so a card too small for
 * its contents gets zero-sized controls rather than negative ones.
 */
#include "editor/SynthCardContent.h"

#include "editor/ControlCatalogue.h"
#include "editor/ModuleCard.h"
#include "ui/Palette.h"

#include <utility>

namespace kestralum
{

void SynthCardContent::createControls (ControlCatalogue& catalogue, ModuleCard& card, juce::Component* envelopeDisplay)
{
    // The parent is set before any control is made, so the controls below are tied to the card's
    // content.
    catalogue.setCurrentParent (card.content);
    const auto colour = Palette::accent2;

    catalogue.makeChoiceControl ("waveA", {}, colour, "Oscillator A waveform");
    catalogue.makeChoiceControl ("waveB", {}, colour, "Oscillator B waveform");
    catalogue.makeRotaryControl ("oscMix", "A / B", colour, "Balance between oscillator A and B.", false);
    catalogue.makeRotaryControl ("octave", "Octave", colour, "Synth octave shift.", true);
    catalogue.makeRotaryControl ("fine", "Fine", colour, "Fine tuning in cents.", true);
    catalogue.makeRotaryControl ("detune", "Detune", colour, "Detune spread between unison voices.", false);
    catalogue.makeRotaryControl ("unison", "Unison", colour, "Stacked oscillators per note.", false);
    catalogue.makeRotaryControl ("subLevel", "Sub", colour, "Sine sub oscillator one octave below.", false);
    catalogue.makeRotaryControl ("noiseLevel", "Noise", colour, "White noise level per voice.", false);

    // The envelope display is optional, and layout checks for null as well.
    if (envelopeDisplay != nullptr)
        card.content.addAndMakeVisible (*envelopeDisplay);

    catalogue.makeRotaryControl ("attack", "Attack", colour, "Amplitude envelope attack.", false);
    catalogue.makeRotaryControl ("decay", "Decay", colour, "Amplitude envelope decay.", false);
    catalogue.makeRotaryControl ("sustain", "Sustain", colour, "Amplitude envelope sustain level.", false);
    catalogue.makeRotaryControl ("release", "Release", colour, "Amplitude envelope release.", false);
    catalogue.makeRotaryControl ("glide", "Glide", colour, "Portamento time between notes.", false);
    catalogue.makeRotaryControl ("polyphony", "Poly", colour,
                                 "Maximum number of simultaneous MIDI voices (1 = mono legato).", false);
    catalogue.makeRotaryControl ("excite", "Excite", colour,
                                 "Voice excitation: lets the input level gate and shape the synth amplitude.", false);
    catalogue.makeToggleControl ("voiceTrack", "VOICE TRACK", colour,
                                 "Without MIDI input, a synth voice follows the corrected pitch of your voice.");
    catalogue.makeToggleControl ("scaleLock", "SCALE LOCK", colour,
                                 "Moves pressed keys to the nearest note of the selected key and scale.");
}

void SynthCardContent::layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area,
                               juce::Component* envelopeDisplay)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // The title strip is 34 high, or the whole area when the card is shorter than that.
    const auto top = juce::jmin (h, 34);

    // Title strip: scale lock ends 34 before the right edge, voice track 6 to its left.
    const auto stripY = y + 6;
    // The strip leaves 6 above and 6 below: 22 high at full size.
    const auto stripHeight = juce::jmax (0, top - 12);
    const auto lockX = x + w - 122;
    // With x = 0 and w = 600, lockX is 478 and the lock is 88 wide, so it ends at 566.
    const auto lockWidth = juce::jmin (88, juce::jmax (0, w - 34));
    const auto trackRight = lockX - 6;
    // The voice-track switch is at most 92 wide and never reaches past x + 8. Continuing the
    // example, trackRight is 472, the width is 92 and trackX is 380.
    const auto trackWidth = juce::jmin (juce::jmax (0, trackRight - (x + 8)), 92);
    const auto trackX = trackRight - trackWidth;

    card.resetContentSections (trackX - 8, 0, true);
    catalogue.placeControl ("scaleLock", { lockX, stripY, lockWidth, stripHeight });
    catalogue.placeControl ("voiceTrack", { trackX, stripY, trackWidth, stripHeight });

    // The body is inset 14 on each side. The left column is at most 118 wide, and the gap is at
    // most 6 and never more than the width left over.
    const auto bodyX = x + 14;
    const auto bodyWidth = juce::jmax (0, w - 28);
    // The body height runs from below the strip and keeps an 8 margin at the bottom.
    const auto body = juce::jmax (0, juce::jmax (0, h - top) - 8);
    const auto left = juce::jmin (bodyWidth, 118);
    const auto gap = juce::jmin (bodyWidth - left, 6);

    // Left column: the two oscillator choices with their letters, then the envelope.
    auto rowY = y + top;
    auto remaining = body;

    for (const auto& [letter, choiceKey] : { std::pair<const char*, const char*> { "A", "waveA" },
                                             std::pair<const char*, const char*> { "B", "waveB" } })
    {
        // Each row takes up to 26 and then a gap of up to 5, both out of what remains. A short
        // body squeezes the rows down to 0 instead of overflowing. With a body of 200, the two
        // rows use 62 and the envelope gets 138.
        const auto rowHeight = juce::jmin (remaining, 26);
        const auto labelWidth = juce::jmin (left, 18);
        // The letter label is 18 wide, and the choice box takes the rest of the left column.
        card.content.labels.push_back ({ { bodyX, rowY, labelWidth, rowHeight }, letter });
        catalogue.placeControl (choiceKey, { bodyX + labelWidth, rowY, left - labelWidth, rowHeight });
        rowY += rowHeight;
        remaining -= rowHeight;

        const auto rowGap = juce::jmin (remaining, 5);
        rowY += rowGap;
        remaining -= rowGap;
    }

    // The envelope display fills whatever height the oscillator rows left below them.
    if (envelopeDisplay != nullptr)
        envelopeDisplay->setBounds (bodyX, rowY, left, remaining);

    // The knob area starts after the left column and its gap, at the top of the body.
    const juce::Rectangle<int> knobs (bodyX + left + gap, y + top, bodyWidth - left - gap, body);
    catalogue.layoutControlRow ({ "oscMix", "octave", "fine", "detune", "unison", "subLevel", "noiseLevel" },
                                knobs.withHeight (body / 2), 7);
    // The second row takes body - body / 2, so an odd height loses no pixel: a body of 151 splits
    // into 75 and 76.
    catalogue.layoutControlRow ({ "attack", "decay", "sustain", "release", "glide", "polyphony", "excite" },
                                { knobs.getX(), knobs.getY() + body / 2, knobs.getWidth(), body - body / 2 }, 7);
}

} // namespace kestralum
