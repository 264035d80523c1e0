#pragma once

#include "presets/PresetValues.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace kestralum
{

// One entry of the preset list.
struct Preset
{
    juce::String name;
    juce::String category { "User" };
    bool isFactory = true;
    juce::File file;
    std::pair<juce::int64, juce::int64> fileIdentity {}; // device and inode of the file as read
    PresetValues values;
};

} // namespace kestralum
