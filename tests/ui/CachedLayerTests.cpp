/*
 * Checks CachedLayer against direct drawing. A test component paints the same shapes either
 * straight into the Graphics or through the layer, which is keyed on its text. Snapshots at
 * several interface and snapshot scales must then differ by at most 2 per channel. A second test
 * counts renders, showing the picture is reused until its key, the skin or the drawing scale
 * changes.
 */
#include "ui/CachedLayer.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kestralum
{
namespace
{

// Draws anti-aliased shapes and text either straight away or through a kept picture.
class Drawing : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // Fractional coordinates put the anti-aliased edges between pixels, so any offset in the
        // kept picture would show.
        const auto draw = [this] (juce::Graphics& target)
        {
            target.setColour (juce::Colours::orange.withAlpha (0.8f));
            target.fillEllipse (getLocalBounds().toFloat().reduced (7.3f));
            target.setColour (juce::Colours::white);
            target.drawLine (3.2f, 5.7f, (float) getWidth() - 4.1f, (float) getHeight() - 9.6f, 1.3f);
            target.setFont (13.0f);
            target.drawText (text, getLocalBounds().toFloat().reduced (4.5f), juce::Justification::centred, false);
        };

        if (cached)
            layer.draw (g, *this, getLocalBounds(), CachedLayer::Key().add (text), draw);
        else
            draw (g);
    }

    bool cached = true;
    juce::String text = "A4 +12 ct";
    CachedLayer layer;
};

// Largest per-channel difference over all pixels; both images must be the same size.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    }

    return largest;
}

// A kept picture shows the same pixels as drawing straight away, also where the
// component sits between device pixels in a scaled interface.
TEST (CachedLayer, LooksTheSameAsDrawingAtAnyScaleAndSubPixelPosition)
{
    struct Case
    {
        float interfaceScale, snapshotScale;
        juce::Point<int> position;
    };

    // Interface scales of 0.9, 0.75 and 1.3 at odd positions put the component off the device
    // pixel grid; snapshot scales of 1.5 and 2 change the device resolution.
    for (const auto& c : { Case { 1.0f, 1.0f, { 20, 10 } }, Case { 0.9f, 1.0f, { 37, 53 } },
                           Case { 0.75f, 2.0f, { 41, 17 } }, Case { 1.3f, 1.5f, { 13, 29 } } })
    {
        juce::Component window, canvas;
        Drawing drawing;
        window.setSize (300, 200);
        window.setOpaque (true);
        window.addAndMakeVisible (canvas);
        canvas.setBounds (0, 0, 400, 300);
        canvas.setTransform (juce::AffineTransform::scale (c.interfaceScale));
        canvas.addAndMakeVisible (drawing);
        drawing.setBounds ({ c.position.x, c.position.y, 120, 70 });

        const auto snapshot = [&]
        { return window.createComponentSnapshot (window.getLocalBounds(), true, c.snapshotScale); };

        // The same component is drawn directly first, then through the layer, so both snapshots
        // see identical geometry.
        drawing.cached = false;
        const auto direct = snapshot();
        drawing.cached = true;
        const auto kept = snapshot();

        EXPECT_LE (largestDifference (direct, kept), 2) << c.interfaceScale << " " << c.snapshotScale;

        // Drawn again from the picture: still the same, and not rendered anew.
        EXPECT_LE (largestDifference (direct, snapshot()), 2);
        // Three snapshots, of which two went through the layer, still account for only one render.
        EXPECT_EQ (drawing.layer.getRenderCount(), 1);
    }
}

TEST (CachedLayer, RendersAgainWhenItsKeyTheSkinOrTheScaleChanges)
{
    Drawing drawing;
    drawing.setSize (120, 70);
    juce::Image image (juce::Image::ARGB, 240, 140, true);

    const auto paintAt = [&] (float scale)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        drawing.paint (g);
    };

    // The first paint renders and the second reuses the picture.
    paintAt (1.0f);
    paintAt (1.0f);
    EXPECT_EQ (drawing.layer.getRenderCount(), 1);

    drawing.text = "B3 -4 ct";
    paintAt (1.0f);
    EXPECT_EQ (drawing.layer.getRenderCount(), 2);

    // The key is unchanged, yet a new skin forces a render; skin 0 is restored so later tests
    // start from it.
    applySkin (1);
    paintAt (1.0f);
    EXPECT_EQ (drawing.layer.getRenderCount(), 3);
    applySkin (0);

    // At scale 2 the 120×70 component fills the 240×140 image, and the new device scale forces a
    // fresh render.
    paintAt (2.0f);
    EXPECT_EQ (drawing.layer.getRenderCount(), 4);
}

} // namespace
} // namespace kestralum
