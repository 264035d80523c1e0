#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestralum
{

// One stored parameter value, in the parameter's own units.
struct PresetValue
{
    juce::String parameterId;
    float value = 0.0f;
};

// One entry of the preset list.
struct Preset
{
    juce::String name;
    juce::String category { "User" };
    bool isFactory = true;
    juce::File file;
    std::vector<PresetValue> values;
};

} // namespace kestralum
