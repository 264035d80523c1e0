#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// The Note Mapper card: chord type, arpeggiator mode and rate with their labels, and
// the arpeggio's octave and gate knobs.
struct MapperCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area);
};

} // namespace kestralum
