#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstring>

namespace kestralum
{

// Part of a component's drawing kept as a picture at the screen's pixel size and at
// the component's position within a pixel, so that showing it again is a plain copy
// of pixels that looks exactly as drawing it would. It is drawn anew only when its
// key, its area, the pixel scale or the position within a pixel changes.
class CachedLayer
{
public:
    // Builds a key from everything a layer shows.
    class Key
    {
    public:
        Key& add (float number) noexcept
        {
            std::uint32_t bits;
            std::memcpy (&bits, &number, sizeof (bits));
            return mix (bits);
        }

        Key& add (const juce::String& text) noexcept { return mix ((std::uint64_t) text.hashCode64()).mix ((std::uint64_t) text.length()); }

        std::uint64_t get() const noexcept { return hash; }

    private:
        Key& mix (std::uint64_t bits) noexcept
        {
            hash = (hash ^ bits) * 0x100000001b3ull;
            hash ^= hash >> 29;
            return *this;
        }

        std::uint64_t hash = 0xcbf29ce484222325ull;
    };

    // Draws the layer over area (in the owner's coordinates), calling render with a
    // context in the owner's coordinates first when the picture is out of date.
    template <typename Render>
    void draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> layerArea, const Key& layerKey,
               Render&& render)
    {
        if (layerArea.isEmpty())
            return;

        prepare (g, owner, layerArea, layerKey, render);
        copyTo (g);
    }

    // Forgets the picture, so that the next draw renders it.
    void reset() noexcept { image = {}; }

    // Draws only the part of the picture that the context's clip lets through. The
    // framework prepares a whole picture's outline against the clip before copying it,
    // which for a large picture costs more than copying the few pixels that changed.
    static void drawVisiblePart (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& transform);

    // How many times the picture was drawn anew.
    int getRenderCount() const noexcept { return renders; }

private:
    template <typename Render>
    void prepare (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> layerArea, const Key& layerKey,
                  Render&& render)
    {
        if (needsRender (g, owner, layerArea, layerKey.get()))
        {
            juce::Graphics layer (image);
            layer.addTransform (renderTransform());
            render (layer);
        }
    }

    bool needsRender (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> area, std::uint64_t key);
    juce::AffineTransform renderTransform() const noexcept;
    juce::AffineTransform pictureTransform() const noexcept;
    void copyTo (juce::Graphics& g) const;

    juce::Image image;
    juce::Rectangle<int> area;
    std::uint64_t key = 0;
    float scale = 0.0f;
    juce::Point<float> fraction;   // the owner's origin within a device pixel
    juce::Point<int> firstPixel;   // device pixel of the picture's top left, relative to the owner's
    int renders = 0;
};

} // namespace kestralum
