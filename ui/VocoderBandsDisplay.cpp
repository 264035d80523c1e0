/*
 * Draws one bar per vocoder band from the levels a shared display state publishes, with a peak
 * mark above each bar and a band-count caption in the corner. tick() reads the state and smooths
 * each band into level and peak. It asks for a repaint only when a drawn height or the band count
 * has changed. paint() draws only from the values tick() stored, so the picture changes only on a
 * tick.
 */
#include "ui/VocoderBandsDisplay.h"

#include "ui/DisplayLevels.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace kestralum
{
namespace
{
// Bars span -60 dB to 0 dB.
float bandFraction (float linear) noexcept
{
    // For example, -30 dB gives (-30 + 60) / 60 = 0.5, half the height; anything under -60 dB
    // gives 0.
    return std::clamp ((displayDecibels (linear) + 60.0f) / 60.0f, 0.0f, 1.0f);
}
} // namespace

VocoderBandsDisplay::VocoderBandsDisplay (const DisplayState& s) : state (&s)
{
    setTooltip (tr ("Vocoder bands: the level of each band, low notes on the left, high on the right."));
}

void VocoderBandsDisplay::tick()
{
    // Clamped to 1..maxBands, so the arrays are never read past their end and the bar width never
    // divides by zero.
    count = std::clamp (state->numBands.load(), 1, maxBands);

    bool changed = count != shownCount;
    shownCount = count;

    for (int i = 0; i < count; ++i)
    {
        const float b = finiteOrZero (state->bandLevels[i].load());
        // Bars fall fast and peaks slowly: when a band drops from 1.0 to silence, the bar reads
        // 0.82 then 0.67, and the peak 0.97 then 0.94.
        level[i] = std::max (level[i] * 0.82f, b);
        peak[i] = std::max (peak[i] * 0.97f, level[i]);

        // Levels below the scale keep falling without moving anything on screen.
        const float levelShown = bandFraction (level[i]);
        const float peakShown = bandFraction (peak[i]);
        changed = changed || levelShown != shownLevel[i] || peakShown != shownPeak[i];
        shownLevel[i] = levelShown;
        shownPeak[i] = peakShown;
    }

    if (changed)
        repaint();
}

void VocoderBandsDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (Palette::displayWell);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    const float pw = std::max (w - 12.0f, 0.0f);
    const float ph = std::max (h - 12.0f, 0.0f);
    const float Y0 = 6.0f + ph;

    g.setColour (Palette::outline.withAlpha ((juce::uint8) 0x80));

    for (int k = 1; k <= 3; ++k)
        g.drawHorizontalLine ((int) (6.0f + ph * (float) k / 4.0f), 6.0f, 6.0f + pw);

    // Gaps get thinner once there are 25 bands or more. Sixteen bands in 300 pixels are each (300
    // - 15 * 2) / 16 = 16.875 wide.
    const float gap = count < 25 ? 2.0f : 1.0f;
    const float bw = (pw - (float) (count - 1) * gap) / (float) count;

    if (bw > 0.0f)
    {
        const float corner = std::min (0.3f * bw, 2.0f);

        for (int i = 0; i < count; ++i)
        {
            const float x = 6.0f + (float) i * (bw + gap);
            // The colour runs from accent2 at the lowest band to accent at the highest; a single
            // band takes accent2.
            const float position = count < 2 ? 0.0f : (float) i / (float) (count - 1);
            const auto colour = Palette::accent2.interpolatedWith (Palette::accent, position);
            const float barHeight = ph * bandFraction (level[i]);

            if (barHeight > 0.0f)
            {
                g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0xf2), 0.0f, Y0 - barHeight,
                                                         colour.withAlpha ((juce::uint8) 0x40), 0.0f, Y0, false));
                g.fillRoundedRectangle (x, Y0 - barHeight, bw, barHeight, corner);
            }

            g.setColour (colour.withAlpha ((juce::uint8) 0xe6));
            // The peak mark is a 1.5-pixel strip drawn one pixel above the peak height, even when
            // the bar itself is empty.
            g.fillRect (x, Y0 - ph * bandFraction (peak[i]) - 1.0f, bw, 1.5f);
        }
    }

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (10.0f));
    g.drawText (getCaption(),
                juce::Rectangle<float> (8.0f, 4.0f, std::max (w - 16.0f, 0.0f), std::max (h - 8.0f, 0.0f)),
                juce::Justification::topRight, false);
}

juce::String VocoderBandsDisplay::getCaption() const
{
    return trCount (count, "{n} BAND", "{n} BANDS");
}

} // namespace kestralum
