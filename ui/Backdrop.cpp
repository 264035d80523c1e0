/*
 * Paints the editor's background and its frosted glass panels. renderBackground builds a
 * canvas-sized image at a given scale: a gradient, then a quarter-size blurred glow of the ribbon
 * outlines enlarged four times, then each ribbon's fill, threads and highlight. makeFrostedCopy
 * shrinks such an image to a quarter, blurs and saturates it, and drawGlassPanel draws that copy
 * clipped to a rounded panel over a shadow, then adds a tint and frame lines. boxBlur and saturate
 * change ARGB image data in place, and the shadow masks live in one static list shared by every
 * call.
 */
#include "ui/Backdrop.h"

#include "ui/BackgroundRibbon.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum
{

namespace
{
    // The glow layer has a fixed size whatever the scale, so its blur stays cheap.
    constexpr int glowWidth = kCanvasWidth / 4;
    constexpr int glowHeight = kCanvasHeight / 4;

    // Box-blurs one row or column in place with a running sum per byte channel. The line is first
    // copied to scratch, so reads see unblurred values, and scratch must hold at least length
    // entries.
    void blurLine (juce::uint8* first, int length, int stride, int radius, std::vector<juce::uint32>& scratch)
    {
        for (int i = 0; i < length; ++i)
            scratch[(size_t) i] = *reinterpret_cast<const juce::uint32*> (first + i * stride);

        const auto last = length - 1;
        const auto clampIndex = [last] (int i) { return (size_t) juce::jlimit (0, last, i); };
        // Window width, so radius 9 averages 19 pixels.
        const auto n = (juce::uint32) (2 * radius + 1);

        juce::uint32 sums[4] {};

        // Primes the sums for the window centred on pixel 0; indices outside the line clamp to its
        // end pixel, so with radius 2 the first pixel counts three times.
        for (int i = -radius; i <= radius; ++i)
        {
            const auto pixel = scratch[clampIndex (i)];

            for (int c = 0; c < 4; ++c)
                sums[c] += (pixel >> (8 * c)) & 0xffu;
        }

        for (int i = 0; i < length; ++i)
        {
            juce::uint32 out = 0;

            for (int c = 0; c < 4; ++c)
                out |= (sums[c] / n) << (8 * c);

            *reinterpret_cast<juce::uint32*> (first + i * stride) = out;

            // Slides the window one step by adding the pixel entering on the right and dropping
            // the one leaving on the left; the unsigned subtraction may wrap, but the running
            // total is never negative, so the sum stays exact.
            const auto added = scratch[clampIndex (i + radius + 1)];
            const auto removed = scratch[clampIndex (i - radius)];

            for (int c = 0; c < 4; ++c)
                sums[c] += ((added >> (8 * c)) & 0xffu) - ((removed >> (8 * c)) & 0xffu);
        }
    }

    // Clamps to 0..1 and rounds to the nearest byte, so 0.5 gives 128.
    juce::uint8 toByte (float value)
    {
        return (juce::uint8) std::lround (juce::jlimit (0.0f, 1.0f, value) * 255.0f);
    }
} // namespace

// Three rounds of horizontal then vertical box blur; repeated box passes soften the square box
// into a smoother falloff. An invalid image or a radius of 0 or less leaves the image untouched.
void boxBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius <= 0)
        return;

    // blurLine reads each pixel as four packed bytes, so the image must be ARGB.
    jassert (image.getFormat() == juce::Image::ARGB);

    const auto width = image.getWidth();
    const auto height = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // Sized for the longer side so one buffer serves both rows and columns.
    std::vector<juce::uint32> scratch ((size_t) juce::jmax (width, height));

    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < height; ++y)
            blurLine (data.getLinePointer (y), width, data.pixelStride, radius, scratch);

        for (int x = 0; x < width; ++x)
            blurLine (data.getPixelPointer (x, 0), height, data.lineStride, radius, scratch);
    }
}

// Moves each channel away from the weighted luma by amount: 0 gives grey, 1 leaves it unchanged.
// With r 0.8, g 0.4, b 0.4 the luma is 0.52, and amount 1.5 gives r 0.94 and g 0.34; alpha is
// kept.
void saturate (juce::Image& image, float amount)
{
    if (! image.isValid())
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            const auto colour = data.getPixelColour (x, y);
            const auto r = colour.getFloatRed();
            const auto g = colour.getFloatGreen();
            const auto b = colour.getFloatBlue();
            const auto luma = 0.3f * r + 0.59f * g + 0.11f * b;

            data.setPixelColour (x, y, juce::Colour (toByte (luma + (r - luma) * amount),
                                                     toByte (luma + (g - luma) * amount),
                                                     toByte (luma + (b - luma) * amount),
                                                     colour.getAlpha()));
        }
    }
}

// The image is the canvas size times scale, and everything is drawn in canvas units through the
// scale transform.
juce::Image renderBackground (float scale)
{
    const auto ribbons = makeBackgroundRibbons();
    const auto canvasW = (float) kCanvasWidth;
    const auto canvasH = (float) kCanvasHeight;

    juce::Image image (juce::Image::ARGB, juce::roundToInt (canvasW * scale), juce::roundToInt (canvasH * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    g.setGradientFill (juce::ColourGradient (Palette::background, 0.0f, 0.0f,
                                             Palette::backgroundEnd, canvasW, canvasH, false));
    g.fillRect (0.0f, 0.0f, canvasW, canvasH);

    // The glow is drawn at a quarter scale into a fixed small image, so blur radius 9 there
    // spreads about 36 canvas units once it is drawn back at four times.
    juce::Image glow (juce::Image::ARGB, glowWidth, glowHeight, true);
    {
        juce::Graphics glowGraphics (glow);
        glowGraphics.addTransform (juce::AffineTransform::scale (0.25f));

        for (const auto& ribbon : ribbons)
        {
            glowGraphics.setColour (ribbon.colour.withAlpha ((juce::uint8) 0xbf));
            glowGraphics.fillPath (ribbon.outline (canvasW));
        }
    }

    boxBlur (glow, 9);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (glow, juce::AffineTransform::scale (4.0f));

    const juce::PathStrokeType threadStroke (0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType highlightStroke (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (const auto& ribbon : ribbons)
    {
        g.setColour (ribbon.colour.withAlpha ((juce::uint8) 0x42));
        g.fillPath (ribbon.outline (canvasW));

        // Nineteen threads spread from one thickness above the ribbon's edge to one below; alpha
        // is 0.42 at the centre and falls to 0.15 at the outer threads.
        for (int j = -9; j <= 9; ++j)
        {
            g.setColour (ribbon.colour.withAlpha (0.42f - 0.03f * (float) std::abs (j)));
            g.strokePath (ribbon.upperEdge ((float) j * ribbon.thickness / 9.0f, canvasW), threadStroke);
        }

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
        g.strokePath (ribbon.upperEdge (-0.72f * ribbon.thickness, canvasW), highlightStroke);
    }

    return image;
}

namespace
{
    // The panel's drop shadow, pixel for pixel as the framework draws it. Its blurred mask
    // depends only on the panel's shape and the clip, not on the skin, so the masks of the
    // last renders are kept: a skin or language change renders the same panels again.
    void drawPanelShadow (juce::Graphics& g, const juce::Path& panel)
    {
        constexpr int radius = 26;
        const juce::Point<int> offset { 0, 12 };
        const auto clip = g.getClipBounds();
        // The shadow's area is the panel shifted 12 down and grown by the blur radius, limited to
        // what the clip, grown the same way, can show.
        const auto area = (panel.getBounds().getSmallestIntegerContainer() + offset)
                              .expanded (radius + 1)
                              .getIntersection (clip.expanded (radius + 1));

        if (area.getWidth() <= 2 || area.getHeight() <= 2)
            return;

        struct Mask
        {
            juce::Rectangle<float> shape;
            juce::Rectangle<int> clip;
            juce::Image image;
        };
        // Keyed by panel bounds and clip; the bounds fix the shape because drawGlassPanel always
        // rounds by 22. At 24 entries the whole list is dropped.
        static std::vector<Mask> masks;

        const auto shape = panel.getBounds();
        auto found = std::find_if (masks.begin(), masks.end(),
                                   [&] (const Mask& m) { return m.shape == shape && m.clip == clip; });

        if (found == masks.end())
        {
            if (masks.size() >= 24)
                masks.clear();

            // Drawn in white onto an empty mask, the shadow is its own blurred mask; outside
            // the clip nothing of it would show.
            juce::Image image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
            {
                juce::Graphics mask (image);
                // Shifts the origin so the panel's own coordinates land inside the mask image.
                mask.setOrigin (-area.getPosition());
                mask.reduceClipRegion (clip);
                juce::DropShadow (juce::Colours::white, radius, offset).drawForPath (mask, panel);
            }
            masks.push_back ({ shape, clip, image });
            found = masks.end() - 1;
        }

        g.setColour (Palette::shadow);
        // With the alpha-fill flag, the single-channel mask is painted in the shadow colour.
        g.drawImageAt (found->image, area.getX(), area.getY(), true);
    }
} // namespace

// Quarter-size copy, at least 1 by 1, blurred with radius 5 and saturated by 1.5.
juce::Image makeFrostedCopy (const juce::Image& background)
{
    juce::Image copy (juce::Image::ARGB, juce::jmax (background.getWidth() / 4, 1),
                      juce::jmax (background.getHeight() / 4, 1), true);
    {
        juce::Graphics g (copy);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (background, juce::AffineTransform::scale (0.25f));
    }

    boxBlur (copy, 5);
    saturate (copy, 1.5f);
    return copy;
}

void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::Image& frosted, float scale)
{
    juce::Path panel;
    panel.addRoundedRectangle (bounds, 22.0f);

    drawPanelShadow (g, panel);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (panel);
        g.setOpacity (1.0f); // images take the current colour's alpha, still the shadow's here
        // The copy is a quarter of an image rendered at scale, so 4/scale maps it back to canvas
        // units; at scale 2 the copy is half the canvas and is drawn at twice its size.
        g.drawImageTransformed (frosted, juce::AffineTransform::scale (4.0f / scale));
        g.setColour (Palette::glassTint);
        g.fillPath (panel);
        // The frame fill fades to clear 34% of the way across, lighting the panel from its
        // top-left corner.
        g.setGradientFill (juce::ColourGradient (Palette::frameFill, bounds.getX(), bounds.getY(),
                                                 Palette::frameFill.withAlpha ((juce::uint8) 0),
                                                 bounds.getX() + 0.34f * bounds.getWidth(),
                                                 bounds.getY() + 0.34f * bounds.getHeight(), false));
        g.fillPath (panel);
    }

    g.setColour (Palette::frameLine);
    g.strokePath (panel, juce::PathStrokeType (1.0f));

    // Inset by one unit with corner 21 so the inner line follows the outer curve; its gradient
    // fades out over the top 26 units, lighting only the upper edge.
    const juce::Rectangle<float> inner { bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                                         juce::jmax (bounds.getWidth() - 2.0f, 0.0f),
                                         juce::jmax (bounds.getHeight() - 2.0f, 0.0f) };
    juce::Path innerPanel;
    innerPanel.addRoundedRectangle (inner, 21.0f);
    g.setGradientFill (juce::ColourGradient (Palette::frameLine, 0.0f, bounds.getY(),
                                             Palette::frameLine.withAlpha ((juce::uint8) 0), 0.0f, bounds.getY() + 26.0f,
                                             false));
    g.strokePath (innerPanel, juce::PathStrokeType (1.0f));
}

} // namespace kestralum
