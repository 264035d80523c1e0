#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Plain Escape closes an overlay; with Shift, Ctrl or Alt it is passed on like any other key.
inline bool closeOverlayOnEscape (juce::Component& overlay, const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    overlay.setVisible (false);
    return true;
}

} // namespace kestralum
