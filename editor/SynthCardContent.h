#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

class ControlCatalogue;
class ModuleCard;

// The Synthesizer card: oscillator choices and the envelope display on the left,
// two rows of seven knobs, voice-track and scale-lock switches in the title strip.
struct SynthCardContent
{
    static void createControls (ControlCatalogue& catalogue, ModuleCard& card, juce::Component* envelopeDisplay);
    static void layout (const ControlCatalogue& catalogue, ModuleCard& card, juce::Rectangle<int> area,
                        juce::Component* envelopeDisplay);
};

} // namespace kestralum
