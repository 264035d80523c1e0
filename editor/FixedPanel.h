#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// A fixed panel of the canvas: a transparent component over its glass rectangle that
// holds the panel's controls and displays. Its title and status are painted by the
// canvas behind it. Layout code gives canvas coordinates and converts them with local().
class FixedPanel : public juce::Component
{
public:
    FixedPanel()
    {
        // Only the controls take clicks; the panel itself lets them through.
        setInterceptsMouseClicks (false, true);
    }

    juce::Rectangle<int> local (juce::Rectangle<int> canvasArea) const noexcept
    {
        return canvasArea - getPosition();
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedPanel)
};

} // namespace kestralum
