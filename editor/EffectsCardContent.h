#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// The Effects card: six effect groups in two rows of three, each with its switch
// and three knobs.
struct EffectsCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area);
};

} // namespace kestralum
