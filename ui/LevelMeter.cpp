/*
 * Turns the engine's peak readings into a two-bar meter, one side chosen by kind. Each tick reads
 * the input or output peaks from DisplayState and updates a falling bar level, a held peak that
 * waits and then decays, and a running maximum for the readout. It repaints only when one of eight
 * on-screen values changes. paint stacks the label, LED strip, bars and readout from top to
 * bottom, and a click resets holds, maximum and LED.
 */
#include "ui/LevelMeter.h"

#include "ui/DisplayLevels.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestralum
{
namespace
{
// Bars span -60 dB to +3 dB.
float meterFraction (float linear) noexcept
{
    // A 0 dB reading lands at 60/63 ≈ 0.952 of the bar and -30 dB at 30/63 ≈ 0.476; below -60
    // clamps to 0 and above +3 to 1.
    return std::clamp ((displayDecibels (linear) + 60.0f) / 63.0f, 0.0f, 1.0f);
}
} // namespace

LevelMeter::LevelMeter (DisplayState& s, int k) : state (&s), kind (k)
{
    setTooltip (kind == 0
                    ? tr ("Input level (dBFS), before the gate. Sing so that the number stays below -6 dB; red means "
                          "the input is overloaded. Click to reset.")
                    : tr ("Output level (dBFS). The number is the highest peak; the red LED latches when the signal "
                          "exceeds 0 dBFS before the clip guard. Click to reset."));
}

void LevelMeter::tick()
{
    for (int c = 0; c < 2; ++c)
    {
        const float p = finiteOrZero (kind == 0 ? state->inputPeak[c].load() : state->outputPeak[c].load());

        // The bar jumps up to a new peak at once and otherwise falls by a factor of 0.86 per tick:
        // 1.0, 0.86, 0.74.
        level[c] = std::max (level[c] * 0.86f, p);
        // maxPeak never falls on its own; only a click resets it.
        maxPeak = std::max (p, maxPeak);

        // A peak at or above the hold restarts a 45-tick wait. Below it, the counter counts down,
        // and from the 46th quiet tick, when it goes negative, the hold shrinks by 0.93 per tick.
        if (p >= peakHold[c])
        {
            peakHold[c] = p;
            holdTicks[c] = holdTicksAfterPeak;
        }
        else
        {
            // Stops the countdown from overflowing on a meter left quiet for a long time.
            if (holdTicks[c] > std::numeric_limits<int>::min())
                --holdTicks[c];

            if (holdTicks[c] < 0)
                peakHold[c] *= 0.93f;
        }
    }

    // The input LED latches once the maximum reaches 1.0 and stays lit until a click. The output
    // LED follows the engine's flag on each tick.
    if (kind == 0)
        clipLatched = clipLatched || maxPeak >= 1.0f;
    else
        clipLatched = state->clipped.load();

    // A meter at rest looks the same on every tick: repaint only what would change on screen.
    const std::array<float, 8> now { meterFraction (level[0]),        meterFraction (level[1]),
                                     meterFraction (peakHold[0]),     meterFraction (peakHold[1]),
                                     peakHold[0] > 1.0f ? 1.0f : 0.0f, peakHold[1] > 1.0f ? 1.0f : 0.0f,
                                     maxPeak,                         clipLatched ? 1.0f : 0.0f };

    // Heights are compared after clamping, so a bar decaying below -60 dB settles at 0 and stops
    // causing repaints.
    if (now != shown)
    {
        shown = now;
        repaint();
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    // The audio thread sets the latch, so it is cleared with an exchange.
    if (kind == 1)
        state->clipped.exchange (false);

    clipLatched = false;
    // The bar level is left alone and falls away by itself.
    peakHold[0] = peakHold[1] = 0.0f;
    maxPeak = 0.0f;
    repaint();
}

juce::String LevelMeter::getReadoutText() const
{
    if (maxPeak <= 0.00001f)
        return "--";

    // Rounded first, so a peak just under full scale reads "0.0" and never "-0.0".
    const double tenths = std::round ((double) displayDecibels (maxPeak) * 10.0);
    return juce::String (tenths == 0.0 ? 0.0 : tenths / 10.0, 1);
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    // Only the output meter reserves up to 22 px on the left for its scale labels.
    const float scaleWidth = kind == 1 ? std::min (22.0f, area.getWidth()) : 0.0f;
    area.removeFromLeft (scaleWidth);

    const float x0 = area.getX();
    const float W = area.getWidth();

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (10.5f, true));
    g.drawText (kind == 0 ? "IN" : "OUT", area.removeFromTop (13.0f), juce::Justification::centred, false);

    g.setColour (clipLatched ? Palette::danger : Palette::text);
    g.setFont (uiFont (10.5f));
    g.drawText (getReadoutText(), area.removeFromBottom (14.0f), juce::Justification::centred, false);

    area.removeFromBottom (2.0f);
    area.removeFromTop (7.0f);
    area.removeFromTop (3.0f);
    const float T = area.getY();
    const float H = area.getHeight();
    const float B = T + H;

    g.setColour (clipLatched ? Palette::danger : Palette::danger.withAlpha ((juce::uint8) 0x26));
    // The LED sits at a fixed y of 13, just under the 13 px label, and is 7 px tall to match the 7
    // px taken from area; unlatched it is drawn faint.
    g.fillRoundedRectangle (x0 + 1.0f, 13.0f, std::max (W - 2.0f, 0.0f), 7.0f, 2.0f);

    const float bw = std::max ((W - 3.0f) / 2.0f, 0.0f);
    const auto meterColour = kind == 0 ? Palette::accent : Palette::accent4;

    for (int c = 0; c < 2; ++c)
    {
        const float x = x0 + (float) c * (bw + 3.0f);

        g.setColour (Palette::displayWell);
        g.fillRoundedRectangle (x, T, bw, H, 2.0f);

        const float levelHeight = H * meterFraction (level[c]);

        // A gradient over no height has no direction; an empty bar draws nothing anyway.
        if (levelHeight > 0.0f)
        {
            // The gradient spans the whole well, so colour follows height rather than bar length:
            // danger at the top, warning at 12 %, the meter colour from 30 % down.
            juce::ColourGradient gradient (Palette::danger, 0.0f, T, meterColour, 0.0f, B, false);
            gradient.addColour (0.12, Palette::warning);
            gradient.addColour (0.3, meterColour);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (x, B - levelHeight, bw, levelHeight, 2.0f);
        }

        g.setColour (peakHold[c] > 1.0f ? Palette::danger : Palette::text.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (x, B - H * meterFraction (peakHold[c]), bw, 1.5f);
    }

    g.setColour (Palette::textSecondary);
    // The 0 dB line, 60/63 of the height up from the bottom.
    g.drawHorizontalLine ((int) (B - H * 60.0f / 63.0f), x0, x0 + W);

    if (kind == 1)
    {
        g.setFont (uiFont (9.0f));

        for (const int label : { 0, 12, 24, 48 })
        {
            // A label marks that many dB below 0: label 12 sits at (60 - 12) / 63, the -12 dB
            // height.
            const float y = B - H * (float) (60 - label) / 63.0f;
            g.drawText (juce::String (label), juce::Rectangle<float> (0.0f, y - 6.0f, std::max (scaleWidth - 4.0f, 0.0f), 12.0f),
                        juce::Justification::centredRight, false);
        }
    }
}

} // namespace kestralum
