/*
 * Measures WCAG contrast in rendered images for tests. luminance linearises each sRGB channel and
 * weights the three, and contrast compares two luminances. measureContrast takes the per-channel
 * median of a box as the background, then picks the pixel farthest from it.
 */
#include "tests/support/Contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum::test
{

double luminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        // Up to 0.04045 the sRGB curve is linear, and above it the power curve applies, so 0 maps
        // to 0 and 255 maps to 1.0.
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    // The larger luminance goes on top, so argument order does not matter: white against black
    // gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

Measured measureContrast (const juce::Image& image, juce::Rectangle<int> box)
{
    // Clipping keeps getPixelAt inside the image; a box wholly outside it leaves no pixels.
    box = box.getIntersection (image.getBounds());
    std::vector<int> r, g, b;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r.push_back (c.getRed());
            g.push_back (c.getGreen());
            b.push_back (c.getBlue());
        }

    Measured m;
    // An empty box gives ratio 0 with default colours.
    if (r.empty())
        return m;

    const auto median = [] (std::vector<int>& v)
    {
        // For an even count this takes the upper middle value, e.g. index 2 of 4.
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return (juce::uint8) v[v.size() / 2];
    };
    m.background = juce::Colour (median (r), median (g), median (b));

    // A second pass is needed because the background is known only after every pixel was seen; the
    // strict comparison keeps the first pixel found on ties, scanning rows from the top.
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); contrast (c, m.background) > m.ratio)
            {
                m.ratio = contrast (c, m.background);
                m.text = c;
            }
    return m;
}

} // namespace kestralum::test
