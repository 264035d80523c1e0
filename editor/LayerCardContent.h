#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// A harmony layer card (Layer A: index 0, Layer B: index 1): On switch, engine and
// note choices in the title strip, two rows of knobs below.
struct LayerCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card, int layer);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area, int layer);

    // The layer's parameter ID for a name such as "On" or "Tune": "laOn", "lbTune".
    static juce::String key (int layer, const char* name);
};

} // namespace kestralum
