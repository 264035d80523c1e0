#pragma once

#include "editor/FixedPanel.h"

namespace kestralum
{

class ControlCatalogue;
struct PanelGeometry;

// The untitled tuning panel between "Voice" and "Vocoder": key, scale and mode on top,
// the circular tuning display between two columns of knobs, its status line below.
class TuningPanel : public FixedPanel
{
public:
    void createControls (ControlCatalogue& catalogue);
    void layout (const PanelGeometry& geometry, const ControlCatalogue& catalogue, juce::Component* circularDisplay);

    // Where the status line sits, in canvas coordinates.
    static juce::Rectangle<int> statusArea (const PanelGeometry& geometry) noexcept;
};

} // namespace kestralum
