/*
 * Draws the synthesizer's envelope as a curve over a logarithmic time axis, with a caption giving
 * the number of sounding voices. tick() polls the four envelope parameters and the voice count
 * from the shared DisplayState, and it repaints only when one of them has changed. paint() reads
 * the parameters again and draws the stages into the well. The caption uses lastVoices, which only
 * tick() sets.
 */
#include "ui/EnvelopeDisplay.h"

#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
// Stage length on the display: logarithmic, so 1 ms and 8 s both stay readable.
float stageLength (float ms) noexcept
{
    // Maps 0 ms to 0 and 8000 ms to 1; 1000 ms gives log10(1001) / log10(8001), about 0.77.
    // Negative times clamp to 0, and longer times go past 1.
    return std::log10 (std::max (ms, 0.0f) + 1.0f) / std::log10 (8001.0f);
}
} // namespace

// The display keeps a pointer to the DisplayState, so that state must outlive it.
EnvelopeDisplay::EnvelopeDisplay (juce::AudioProcessorValueTreeState& p, const DisplayState& s)
    : parameters (p), state (&s)
{
    setTooltip (tr ("Synth envelope: attack, decay, sustain and release, and how many voices sound."));
}

float EnvelopeDisplay::readParameter (const char* id) const
{
    return parameters.read (id);
}

void EnvelopeDisplay::tick()
{
    // The four values themselves: no sum of them can tell every pair of envelopes apart.
    const std::array<float, 4> envelope { readParameter ("attack"), readParameter ("decay"),
                                          readParameter ("sustain"), readParameter ("release") };
    const int voices = state->activeVoices.load();

    // The comparison uses exact float equality. lastVoices starts at -1, so the first tick always
    // repaints.
    if (envelope == lastEnvelope && voices == lastVoices)
        return;

    lastEnvelope = envelope;
    lastVoices = voices;
    repaint();
}

juce::String EnvelopeDisplay::getCaptionText() const
{
    // Before the first tick, lastVoices is -1 and the caption reads 0 voices.
    const int n = std::max (lastVoices, 0);
    return trCount (n, "{n} VOICE", "{n} VOICES");
}

void EnvelopeDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (Palette::displayWell);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    const float a = stageLength (readParameter ("attack"));
    const float d = stageLength (readParameter ("decay"));
    const float r = stageLength (readParameter ("release"));
    const float S = std::clamp (readParameter ("sustain"), 0.0f, 1.0f);
    // Sustain always takes a fixed 0.35 of the axis, so total is never below 0.35 and X never
    // divides by zero. With all three times at 0, the sustain line spans the full width.
    const float total = a + d + 0.35f + r;

    // Leaves 6 px margins at the sides and 8 px at the top and bottom; Y0 is the baseline.
    const float pw = std::max (w - 12.0f, 0.0f);
    const float ph = std::max (h - 16.0f, 0.0f);
    const float Y0 = 8.0f + ph;
    const auto X = [&] (float u) { return 6.0f + pw * u / total; };
    const auto Y = [&] (float level) { return Y0 - ph * level; };

    if (ph > 0.0f)
    {
        juce::Path curve;
        curve.startNewSubPath (X (0.0f), Y0);
        curve.lineTo (X (a), Y (1.0f));
        // The decay's control point sits 15% of the way from S toward full level, so the curve
        // bends down from the peak.
        curve.quadraticTo (X (a + 0.25f * d), Y (S + 0.15f * (1.0f - S)), X (a + d), Y (S));
        curve.lineTo (X (a + d + 0.35f), Y (S));
        curve.quadraticTo (X (a + d + 0.35f + 0.2f * r), Y0 - 0.15f * S * ph, X (total), Y0);

        // The fill closes the copy back to its start; both ends lie on the baseline, so the area
        // sits under the curve.
        auto area = curve;
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient (Palette::accent2.withAlpha ((juce::uint8) 0x59), 0.0f, 8.0f,
                                                 Palette::accent2.withAlpha ((juce::uint8) 0x05), 0.0f, Y0, false));
        g.fillPath (area);

        g.setColour (Palette::accent2);
        g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (lastVoices > 0 ? Palette::accent2 : Palette::textDim);
    g.setFont (uiFont (9.5f, true));
    g.drawText (getCaptionText(),
                juce::Rectangle<float> (7.0f, 4.0f, std::max (w - 14.0f, 0.0f), std::max (h - 8.0f, 0.0f)),
                juce::Justification::topRight, false);
}

} // namespace kestralum
