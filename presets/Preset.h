#pragma once

#include "presets/PresetValues.h"

#include <juce_core/juce_core.h>

namespace kestralum
{

// One entry of the preset list.
struct Preset
{
    juce::String name;
    juce::String category { "User" };
    bool isFactory = true;
    juce::File file;
    PresetValues values;
};

} // namespace kestralum
