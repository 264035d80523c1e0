#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// The Modulation card: one row per LFO with its display, shape and destination,
// sync switch and rate (or division), depth and amount knobs.
struct ModulationCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card, juce::Component* lfo1Display,
                                juce::Component* lfo2Display);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area,
                        juce::Component* lfo1Display, juce::Component* lfo2Display);
};

} // namespace kestralum
