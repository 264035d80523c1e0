#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

namespace kestralum::test
{

// Counts the repaint requests of a component that has no window: the framework
// reports every repaint to a component's cached image first. The component owns
// the counter once attached.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter (component);
        component.setVisible (true);
        component.setCachedComponentImage (counter);
        counter->reset(); // attaching repaints once
        return *counter;
    }

    void paint (juce::Graphics& g) override { owner.paint (g); }
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& invalidated) override
    {
        ++count;
        pixels += (long long) invalidated.getWidth() * invalidated.getHeight();
        regions.add (invalidated);
        area = area.isEmpty() ? invalidated : area.getUnion (invalidated);
        return true;
    }

    void releaseResources() override {}

    // Forgets what was counted so far.
    void reset() { count = 0; pixels = 0; area = {}; regions.clear(); }

    int count = 0;
    long long pixels = 0; // summed over the requests
    juce::RectangleList<int> regions; // everything asked to be repainted, as asked
    juce::Rectangle<int> area; // everything asked to be repainted since the last reset

private:
    explicit RepaintCounter (juce::Component& component) : owner (component) {}

    juce::Component& owner;
};

// Paints the component alone (no children) over a solid colour.
inline juce::Image paintComponent (juce::Component& component, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, std::max (component.getWidth(), 1), std::max (component.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paint (g);
    return image;
}

// A left click at the point, delivered straight to the component's mouseDown.
inline void clickOn (juce::Component& component, juce::Point<float> position = {})
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &component, &component, now, position, now, 1, false);
    component.mouseDown (event);
}

// True when each colour channel differs by at most the tolerance.
inline bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

} // namespace kestralum::test
