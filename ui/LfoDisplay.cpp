/*
 * Draws one LFO's waveform over a single cycle, with a dot at the phase and value the engine
 * publishes in DisplayState. Parameters are read through ParameterLookup, and the lfo1 or lfo2 ID
 * is chosen by lfoIndex. tick samples the same four inputs paint uses and repaints only when one
 * of them changes.
 */
#include "ui/LfoDisplay.h"

#include "engine/modulation/LfoWaveform.h"
#include "ui/DisplayLevels.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

LfoDisplay::LfoDisplay (const DisplayState& s, juce::AudioProcessorValueTreeState& p, int index)
    : state (&s), parameters (p), lfoIndex (std::clamp (index, 0, 1))
{
    setTooltip (tr ("LFO shape and where it is now. Dimmed while no destination is chosen."));
}

void LfoDisplay::tick()
{
    // A stopped LFO (no audio running) looks the same on every tick.
    const std::array<float, 4> now { (float) (int) readParameter ("lfo1Shape", "lfo2Shape"),
                                     readParameter ("lfo1Dest", "lfo2Dest") > 0.5f ? 1.0f : 0.0f,
                                     finiteOrZero (state->lfoPhase[lfoIndex].load()),
                                     finiteOrZero (state->lfoValue[lfoIndex].load()) };

    // shown starts at -1, and the destination flag is always 0 or 1, so the first tick always
    // repaints.
    if (now != shown)
    {
        shown = now;
        repaint();
    }
}

float LfoDisplay::readParameter (const char* lfo1Id, const char* lfo2Id) const
{
    return parameters.read (lfoIndex == 0 ? lfo1Id : lfo2Id);
}

void LfoDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (Palette::displayWell);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    const int shape = (int) readParameter ("lfo1Shape", "lfo2Shape");
    const auto lineColour = readParameter ("lfo1Dest", "lfo2Dest") > 0.5f ? Palette::accent2Light : Palette::textDim;

    const float pw = std::max (w - 12.0f, 0.0f);
    const float ph = std::max (h - 14.0f, 0.0f);
    const float centre = 7.0f + ph / 2.0f;

    g.setColour (Palette::outline.withAlpha ((juce::uint8) 0x99));
    g.drawHorizontalLine ((int) centre, 6.0f, 6.0f + pw);

    juce::Path wave;

    for (int i = 0; i <= 64; ++i)
    {
        // 65 points cover phase 0 to 1 inclusive. For the staircase, i / 8 is integer division, so
        // each run of eight points shares one level.
        const double phase = i / 64.0;
        // Sample and hold has no fixed shape: a staircase stands for it, different per LFO.
        const float v = shape == 4 ? 0.8f * std::sin ((float) (i / 8) * 2.3f + (float) lfoIndex)
                                   : lfoWaveform (shape, phase, 0.0f);
        // Each value is scaled by half the plot height about the centre line, so a value of 1
        // reaches the top margin.
        const juce::Point<float> point (6.0f + (float) phase * pw, centre - (ph / 2.0f) * v);

        if (i == 0)
            wave.startNewSubPath (point);
        else
            wave.lineTo (point);
    }

    g.setColour (lineColour.withAlpha ((juce::uint8) 0x59));
    g.strokePath (wave, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float phase = finiteOrZero (state->lfoPhase[lfoIndex].load());
    const float value = finiteOrZero (state->lfoValue[lfoIndex].load());
    const float x = 6.0f + pw * phase;
    const float y = centre - (ph / 2.0f) * value;

    g.setColour (lineColour.withAlpha ((juce::uint8) 0x40));
    g.fillEllipse (x - 6.0f, y - 6.0f, 12.0f, 12.0f);
    g.setColour (lineColour);
    g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);

    g.setColour (lineColour.withAlpha ((juce::uint8) 0xcc));
    // A bar at the right edge runs from the centre line to the dot's height, its length the size
    // of the current value.
    g.fillRect (w - 4.0f, std::min (y, centre), 2.0f, std::abs ((ph / 2.0f) * value));
}

} // namespace kestralum
