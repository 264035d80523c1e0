/*
 * Picks the interface typefaces once per process, builds fonts from them, measures the inked width
 * of one line of text, and shrinks a font in half-point steps until a text fits a width.
 */
#include "ui/UiFont.h"

namespace kestralum
{

namespace
{
    struct FontFaces
    {
        juce::String regularName, regularStyle, semiboldName, semiboldStyle;
    };

    const FontFaces& fontFaces()
    {
        // Open Sans keeps text widths close to Segoe UI where the latter is missing.
        static const FontFaces faces = []
        {
            const auto names = juce::Font::findAllTypefaceNames();

            // Segoe UI is kept when it is installed, and also when Open Sans is missing as well.
            if (names.contains ("Segoe UI") || ! names.contains ("Open Sans"))
                return FontFaces { "Segoe UI", "Regular", "Segoe UI Semibold", "Regular" };

            const auto styles = juce::Font::findAllTypefaceStyles ("Open Sans");
            return FontFaces { "Open Sans", "Regular", "Open Sans",
                               styles.contains ("Semibold") ? "Semibold" : "Bold" };
        }();

        return faces;
    }
} // namespace

juce::Font uiFont (float height, bool semibold)
{
    const auto& faces = fontFaces();
    // A zero or negative height still becomes a small usable size rather than reaching the Font
    // constructor.
    height = juce::jlimit (0.1f, 10000.0f, height);

    return semibold ? juce::Font (faces.semiboldName, faces.semiboldStyle, height)
                    : juce::Font (faces.regularName, faces.regularStyle, height);
}

float inkWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, false).getWidth();
}

juce::Font fitFontToWidth (const juce::String& text, float maxWidth, float height,
                           bool semibold, float minimumHeight)
{
    auto font = uiFont (height, semibold);

    // Stops at or below minimumHeight even if the text still overflows: from 12 with a minimum of
    // 10.7 it tries 12, 11.5 and 11, then returns 10.5 without measuring it.
    while (height > minimumHeight)
    {
        if (inkWidth (text, font) <= maxWidth)
            break;

        height -= 0.5f;
        font = uiFont (height, semibold);
    }

    return font;
}

} // namespace kestralum
