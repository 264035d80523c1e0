#include "engine/TreeValuesWithoutUndo.h"

namespace kestralum
{

void copyValueToTreeWithoutUndo (juce::AudioProcessorValueTreeState& parameters, const juce::RangedAudioParameter& parameter)
{
    // The tree's own names for a parameter's entry. It is given the value the tree already
    // holds for the audio thread, so the tree, told of it, sets nothing back.
    auto entry = parameters.state.getChildWithProperty ("id", parameter.getParameterID());
    if (auto* value = parameters.getRawParameterValue (parameter.getParameterID()); entry.isValid() && value != nullptr)
        entry.setProperty ("value", value->load(), nullptr);
}

void copyValuesToTreeWithoutUndo (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            copyValueToTreeWithoutUndo (parameters, *ranged);
}

} // namespace kestralum
