#include "ui/ParameterLookup.h"

namespace kestralum
{

ParameterLookup::ParameterLookup (juce::AudioProcessorValueTreeState& p) : parameters (p) {}

float ParameterLookup::read (const char* parameterID, float fallback) const
{
    auto& entry = entries[parameterID];

    // The same address may later hold another text; then the ID is looked up again.
    if (entry.id != parameterID)
        entry = { juce::String (parameterID), parameters.getRawParameterValue (parameterID) };

    return entry.value != nullptr ? entry.value->load() : fallback;
}

} // namespace kestralum
