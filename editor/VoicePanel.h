#pragma once

#include "editor/FixedPanel.h"

namespace kestralum
{

class ControlCatalogue;
struct PanelGeometry;

// The "Voice" panel: the spectrum display over the voice-tone knobs.
class VoicePanel : public FixedPanel
{
public:
    void createControls (ControlCatalogue& catalogue);
    void layout (const PanelGeometry& geometry, const ControlCatalogue& catalogue, juce::Component* spectrum);
};

} // namespace kestralum
