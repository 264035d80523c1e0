#include "ui/CachedLayer.h"

#include "ui/Palette.h"

#include <cmath>

namespace kestralum
{
namespace
{
// Where the owner's origin falls on the device: its position in the top-level
// component (a window, or the component painted into an image), at the pixel scale.
juce::Point<float> deviceOrigin (const juce::Component& owner, float pixelScale)
{
    const auto* top = owner.getTopLevelComponent();
    const float componentScale = juce::Component::getApproximateScaleFactorForComponent (&owner);

    if (top == &owner || componentScale <= 0.0f)
        return {};

    return top->getLocalPoint (&owner, juce::Point<float>()) * (pixelScale / componentScale);
}
} // namespace

bool CachedLayer::needsRender (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> newArea,
                               std::uint64_t layerKey)
{
    // Every layer takes its colours from the palette, so a new skin redraws it.
    const auto newKey = layerKey ^ ((std::uint64_t) (std::uint32_t) skinChangeCount() * 0x9e3779b97f4a7c15ull);

    const float newScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = deviceOrigin (owner, newScale);
    const juce::Point<float> newFraction (origin.x - std::floor (origin.x), origin.y - std::floor (origin.y));

    if (image.isValid() && newKey == key && newArea == area && newScale == scale && newFraction == fraction)
        return false;

    key = newKey;
    area = newArea;
    scale = newScale;
    fraction = newFraction;

    const auto left = std::floor ((float) area.getX() * scale + fraction.x);
    const auto top = std::floor ((float) area.getY() * scale + fraction.y);
    const auto right = std::ceil ((float) area.getRight() * scale + fraction.x);
    const auto bottom = std::ceil ((float) area.getBottom() * scale + fraction.y);
    firstPixel = { (int) left, (int) top };

    const int width = std::max (1, (int) (right - left));
    const int height = std::max (1, (int) (bottom - top));

    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    ++renders;
    return true;
}

juce::AffineTransform CachedLayer::renderTransform() const noexcept
{
    // Owner coordinates to picture pixels: scaled as on the device, shifted to the picture's corner.
    return juce::AffineTransform::scale (scale).translated (fraction.x - (float) firstPixel.x,
                                                            fraction.y - (float) firstPixel.y);
}

juce::AffineTransform CachedLayer::pictureTransform() const noexcept
{
    // Picture pixels to owner coordinates; they land on whole device pixels.
    return juce::AffineTransform::translation ((float) firstPixel.x - fraction.x, (float) firstPixel.y - fraction.y)
        .scaled (1.0f / scale);
}

void CachedLayer::copyTo (juce::Graphics& g) const
{
    // Whole device pixels, so the framework copies the picture without resampling it.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    drawVisiblePart (g, image, pictureTransform());
}

void CachedLayer::drawVisiblePart (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& transform)
{
    if (! picture.isValid() || transform.isSingularity())
        return;

    // One pixel more on each side keeps everything that touches the clip.
    const auto visible = g.getClipBounds()
                             .toFloat()
                             .transformedBy (transform.inverted())
                             .getSmallestIntegerContainer()
                             .expanded (1)
                             .getIntersection (picture.getBounds());

    if (visible.isEmpty())
        return;

    if (visible == picture.getBounds())
    {
        g.drawImageTransformed (picture, transform);
        return;
    }

    g.drawImageTransformed (picture.getClippedImage (visible),
                            juce::AffineTransform::translation ((float) visible.getX(), (float) visible.getY())
                                .followedBy (transform));
}

} // namespace kestralum
