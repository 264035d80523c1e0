#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// The Tune card: correction knobs over a row of twelve note switches.
struct TuneCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area);
};

} // namespace kestralum
