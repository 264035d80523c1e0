#pragma once

#include "editor/FixedPanel.h"

namespace kestralum
{

class ControlCatalogue;
struct PanelGeometry;

// The "Vocoder" panel: carrier choice, band display and the vocoder's knobs.
class VocoderPanel : public FixedPanel
{
public:
    void createControls (ControlCatalogue& catalogue);
    void layout (const PanelGeometry& geometry, const ControlCatalogue& catalogue, juce::Component* bandsDisplay);
};

} // namespace kestralum
