#pragma once

#include "editor/FixedPanel.h"

namespace kestralum
{

class ControlCatalogue;
struct PanelGeometry;

// The "Output" panel: output gain, effects mix, clip guard and the two level meters.
class OutputPanel : public FixedPanel
{
public:
    void createControls (ControlCatalogue& catalogue);
    void layout (const PanelGeometry& geometry, const ControlCatalogue& catalogue, juce::Component* inputMeter,
                 juce::Component* outputMeter);
};

} // namespace kestralum
