/*
 * Paints the wordmark in three parts: a gradient-stroked wave mark, the name as glyph outlines
 * placed letter by letter, and a tagline. Every size and position scales with the component's
 * height, and hitTest returns false, so clicks fall through to the component beneath.
 */
#include "ui/Logo.h"

#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace kestralum
{

Logo::Logo()
{
    setTitle ("KESTRALUM");
}

bool Logo::hitTest (int, int)
{
    return false;
}

void Logo::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto w = (float) getWidth();

    // A horizontal gradient 5.6 heights long, spread across both the mark and the word.
    juce::ColourGradient gradient (Palette::accent, 0.0f, 0.0f, Palette::accent3, 5.6f * h, 0.0f, false);
    gradient.addColour (0.6, Palette::accent2);
    g.setGradientFill (gradient);

    // The mark: a short decaying wave, like a voice settling on its note.
    constexpr float k[] { 0.0f, 0.18f, -0.18f, 0.32f, -0.42f, 0.5f, -0.34f, 0.22f, -0.12f, 0.0f };
    juce::Path mark;

    for (int i = 0; i < 10; ++i)
    {
        // Ten points spread over 1.1 heights; the word starts at 1.3 heights, leaving a gap after
        // the mark.
        const juce::Point<float> p ((float) i * 1.1f * h / 9.0f, 0.5f * h - h * k[i]);

        if (i == 0)
            mark.startNewSubPath (p);
        else
            mark.lineTo (p);
    }

    g.strokePath (mark, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Letters are placed one by one so their spacing follows the glyphs, not the font's advances.
    const auto font = uiFont (0.56f * h, true);
    const juce::String word ("KESTRALUM");
    juce::Path letters;
    auto x = 1.3f * h;

    for (int i = 0; i < word.length(); ++i)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, word.substring (i, i + 1), x, 0.56f * h);

        juce::Path outline;
        glyphs.createPath (outline);
        letters.addPath (outline);

        // The next letter starts 0.075 heights past this glyph's right edge, with trailing
        // whitespace counted in the box.
        x = glyphs.getBoundingBox (0, -1, true).getRight() + 0.075f * h;
    }

    g.fillPath (letters);

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (0.215f * h, true).withExtraKerningFactor (0.24f));
    // The tagline sits in a band from 0.64 to 0.94 heights, aligned with the word's left edge.
    g.drawText ("CREATIVE TUNING & VOCODER", juce::Rectangle<float> (1.3f * h, 0.64f * h, w - 1.3f * h, 0.3f * h),
                juce::Justification::centredLeft);
}

} // namespace kestralum
