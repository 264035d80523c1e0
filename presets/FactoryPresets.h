#pragma once

#include "presets/Preset.h"

#include <vector>

namespace kestralum
{

// The 105 factory presets in their fixed order (the index is the host's program
// number): "Init", the 35 other listed presets, then the 69 genre presets.
std::vector<Preset> createFactoryPresets();

} // namespace kestralum
