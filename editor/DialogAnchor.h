#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// What a dialog opened from `component` is centred on: the whole editor, so that a dialog
// opened from a strip at its top or bottom edge stays inside the window.
juce::Component* dialogAnchorFor (juce::Component& component);

} // namespace kestralum
