#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Keeps the editor at a fixed ratio between a smallest size and a largest one, and never
// larger than fits, with the window around it, into the work area of the screen it is on.
class EditorSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    // `editor` must outlive the constrainer.
    EditorSizeConstrainer (juce::Component& editor, juce::Point<int> smallest, juce::Point<int> largest, double ratio);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    // Sets the largest size for the screen the editor is on now (the main screen while it has
    // no window).
    void followScreen();

    // The window that holds the editor moves, when needed, so that it lies within its screen's
    // work area. Only for a window of our own: a host places its windows itself.
    void moveWindowOntoScreen();

private:
    const juce::Displays::Display* currentDisplay() const;
    juce::BorderSize<int> windowAroundEditor() const;

    juce::Component& editor;
    juce::Point<int> smallest, largest;
    double ratio;
};

} // namespace kestralum
