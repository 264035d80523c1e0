#pragma once

#include "editor/FixedPanel.h"

namespace kestralum
{

struct PanelGeometry;

// The "Keyboard & Scale" panel: holds the on-screen keyboard.
class KeyboardPanel : public FixedPanel
{
public:
    void layout (const PanelGeometry& geometry, juce::Component* keyboard);
};

} // namespace kestralum
