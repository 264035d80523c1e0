#include "ui/ActivityLed.h"

#include "ui/Palette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace kestralum
{

ActivityLed::ActivityLed (const juce::String& captionText, juce::Colour lampColour)
    : caption (captionText),
      colour (lampColour)
{
}

void ActivityLed::setLevel (float newLevel)
{
    // The stored level is the one on screen, so a slow drift still repaints once it adds up.
    if (std::abs (newLevel - level) > 0.01f)
    {
        level = newLevel;
        repaint();
    }
}

void ActivityLed::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto d = h / 2.0f - 3.5f;

    if (level > 0.02f)
    {
        g.setColour (colour.withAlpha (level * 0.35f));
        g.fillEllipse (-0.5f, d - 3.0f, 13.0f, 13.0f);
    }

    g.setColour (colour.withAlpha (0.18f + 0.82f * level));
    g.fillEllipse (2.5f, d, 7.0f, 7.0f);

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (10.0f, true));
    g.drawText (caption, 13, 0, juce::jmax (getWidth() - 13, 0), getHeight(), juce::Justification::centredLeft);
}

} // namespace kestralum
