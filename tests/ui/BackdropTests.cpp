/*
 * Tests the backdrop image helpers against slow references and fixed numbers: box blur against a
 * direct window sum, saturation at its end points, image sizes per scale, ribbon geometry, skin
 * colours and glass panels of tiny size. Noise images come from a seeded generator, so each run
 * repeats the same pixels. applySkin changes shared state, so the skin test leaves skin 0 in place
 * when it ends.
 */
#include "ui/Backdrop.h"
#include "ui/BackgroundRibbon.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <random>
#include <vector>

namespace kestralum
{
namespace
{

// With a fixed seed, the same call gives the same image, so a failure can be reproduced; alpha is
// random too, so the pixels are not opaque.
juce::Image makeNoiseImage (int width, int height, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> byte (0, 255);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) byte (random), (juce::uint8) byte (random),
                                                  (juce::uint8) byte (random), (juce::uint8) byte (random)));

    return image;
}

// Reads the stored 32-bit words as they are in memory, so comparisons are exact to the bit and
// skip any conversion through Colour.
std::vector<juce::uint32> rawPixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint32> pixels;

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            pixels.push_back (*reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x, y)));

    return pixels;
}

// Slow reference: three passes of a clamped-edge box average over rows, then columns.
std::vector<juce::uint32> referenceBlur (std::vector<juce::uint32> pixels, int width, int height, int radius)
{
    // Window width: for example, radius 3 averages 7 pixels.
    const auto n = (juce::uint32) (2 * radius + 1);

    const auto blurLine = [&] (auto at, int length)
    {
        // The line is copied first so that every output reads values from before this pass, not
        // ones already written.
        std::vector<juce::uint32> source (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
            source[(size_t) i] = at (i);

        for (int i = 0; i < length; ++i)
        {
            juce::uint32 out = 0;

            for (int c = 0; c < 4; ++c)
            {
                juce::uint32 sum = 0;

                // Indices are clamped at the edges, so an edge pixel repeats. For example, i = 0
                // with radius 3 reads source[0] four times (k = −3..0), then source[1..3].
                for (int k = i - radius; k <= i + radius; ++k)
                    sum += (source[(size_t) juce::jlimit (0, length - 1, k)] >> (8 * c)) & 0xffu;

                // Integer division truncates, and the exact comparison below requires boxBlur to
                // round the same way.
                out |= (sum / n) << (8 * c);
            }

            at (i) = out;
        }
    };

    // Each of the three passes blurs all rows, then all columns.
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < height; ++y)
            blurLine ([&] (int i) -> juce::uint32& { return pixels[(size_t) (y * width + i)]; }, width);

        for (int x = 0; x < width; ++x)
            blurLine ([&] (int i) -> juce::uint32& { return pixels[(size_t) (i * width + x)]; }, height);
    }

    return pixels;
}

// Odd sizes, and radius 9 against only 23 rows, make the clamped edges a large part of the result.
// A fresh image is made per radius because boxBlur works in place.
TEST (Backdrop, BoxBlurMatchesTheDirectWindowSum)
{
    for (const auto radius : { 1, 3, 9 })
    {
        auto image = makeNoiseImage (37, 23, 7u);
        const auto expected = referenceBlur (rawPixels (image), 37, 23, radius);

        boxBlur (image, radius);
        EXPECT_EQ (rawPixels (image), expected) << "radius " << radius;
    }
}

// A radius-0 window is one pixel wide. In a flat image every window averages to the same value, so
// any rounding drift would show.
TEST (Backdrop, BoxBlurLeavesFlatImagesAndRadiusZeroAlone)
{
    auto noise = makeNoiseImage (16, 16, 3u);
    const auto before = rawPixels (noise);
    boxBlur (noise, 0);
    EXPECT_EQ (rawPixels (noise), before);

    juce::Image flat (juce::Image::ARGB, 30, 20, true);
    flat.clear (flat.getBounds(), juce::Colour (0xff336699));
    const auto flatBefore = rawPixels (flat);
    boxBlur (flat, 12);
    EXPECT_EQ (rawPixels (flat), flatBefore);
}

TEST (Backdrop, SaturateKeepsColoursAtOneAndGreysAtZero)
{
    auto image = makeNoiseImage (12, 12, 11u);
    juce::Image opaque (juce::Image::ARGB, 12, 12, true);
    {
        juce::Graphics g (opaque);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (image, 0, 0);
    }

    auto same = opaque.createCopy();
    saturate (same, 1.0f);

    auto grey = opaque.createCopy();
    saturate (grey, 0.0f);

    for (int y = 0; y < 12; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            const auto original = opaque.getPixelAt (x, y);
            const auto kept = same.getPixelAt (x, y);
            EXPECT_NEAR (kept.getRed(), original.getRed(), 1);
            EXPECT_NEAR (kept.getGreen(), original.getGreen(), 1);
            EXPECT_NEAR (kept.getBlue(), original.getBlue(), 1);

            const auto luma = 0.3 * original.getRed() + 0.59 * original.getGreen() + 0.11 * original.getBlue();
            const auto g = grey.getPixelAt (x, y);
            EXPECT_NEAR (g.getRed(), luma, 1.0);
            EXPECT_EQ (g.getRed(), g.getGreen());
            EXPECT_EQ (g.getGreen(), g.getBlue());
            EXPECT_EQ (g.getAlpha(), 255);
        }
    }
}

// The full scale is 1440×900, and 0.75 gives 1080×675. The frosted copy is a quarter size rounded
// down: 1441 / 4 = 360.25 becomes 360, and 901 / 4 = 225.25 becomes 225.
TEST (Backdrop, ImageSizesFollowTheScale)
{
    const auto full = renderBackground (1.0f);
    EXPECT_EQ (full.getWidth(), 1440);
    EXPECT_EQ (full.getHeight(), 900);

    const auto small = renderBackground (0.75f);
    EXPECT_EQ (small.getWidth(), 1080);
    EXPECT_EQ (small.getHeight(), 675);

    const juce::Image odd (juce::Image::ARGB, 1441, 901, true);
    const auto frosted = makeFrostedCopy (odd);
    EXPECT_EQ (frosted.getWidth(), 360);
    EXPECT_EQ (frosted.getHeight(), 225);
}

TEST (Backdrop, RibbonsSwellAroundTheirCentreLine)
{
    // The expected centre below treats 470 as the centre line, 105 as the wave amplitude and 2.4
    // as the phase; offsets of ±84 reach the two edges.
    const BackgroundRibbon ribbon { 470.0f, 105.0f, 2.4f, 84.0f, 0.9f, juce::Colours::white };

    // At x = 0 the wave terms reduce to the phase alone.
    const auto expectedCentre = 470.0 + 105.0 * std::sin (2.4) + 0.42 * 105.0 * std::sin (1.7 * 2.4);
    EXPECT_NEAR (ribbon.pointAt (0.0f, 0.0f, 1440.0f).y, expectedCentre, 1.0e-3);

    // At x = 700 the thickness must lie between 0.3 and 1.0 times the full 168 px.
    const auto top = ribbon.pointAt (700.0f, -84.0f, 1440.0f);
    const auto bottom = ribbon.pointAt (700.0f, 84.0f, 1440.0f);
    EXPECT_LT (top.y, bottom.y);
    EXPECT_GE (bottom.y - top.y, 0.3f * 168.0f - 1.0e-3f);
    EXPECT_LE (bottom.y - top.y, 1.0f * 168.0f + 1.0e-3f);

    const auto outline = ribbon.outline (1440.0f);
    const auto bounds = outline.getBounds();
    // The outline reaches 40 px past each side of the 1440-px width.
    EXPECT_FLOAT_EQ (bounds.getX(), -40.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 1480.0f);
    EXPECT_TRUE (outline.contains (ribbon.pointAt (700.0f, 0.0f, 1440.0f)));
}

TEST (Backdrop, BackdropUsesTheCurrentSkin)
{
    // A small scale keeps the two renders cheap; skin 0 is applied last, so it stays the current
    // skin afterwards.
    applySkin (3);
    const auto pearl = renderBackground (0.25f);
    applySkin (0);
    const auto neon = renderBackground (0.25f);

    // The top-left corner starts the gradient at the skin's background colour.
    EXPECT_GT (pearl.getPixelAt (0, 0).getBrightness(), 0.8f);
    EXPECT_LT (neon.getPixelAt (0, 0).getBrightness(), 0.2f);
}

TEST (Backdrop, GlassPanelRimSurvivesTinyPanels)
{
    const auto background = renderBackground (1.0f);
    const auto frosted = makeFrostedCopy (background);

    // Degenerate panels must draw without tripping over the collapsed inner rim.
    for (const auto size : { 2.0f, 1.0f, 0.0f })
    {
        juce::Image canvas (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (canvas);
        drawGlassPanel (g, { 50.0f, 50.0f, size, size }, frosted, 1.0f);
    }

    juce::Image canvas (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (canvas);
        drawGlassPanel (g, { 20.0f, 20.0f, 160.0f, 120.0f }, frosted, 1.0f);
    }

    // Inside the panel the tint covers everything; outside only the shadow reaches.
    EXPECT_EQ (canvas.getPixelAt (100, 80).getAlpha(), 255);
    EXPECT_LT (canvas.getPixelAt (100, 195).getAlpha(), 128);
}

} // namespace
} // namespace kestralum
