#pragma once

#include "presets/Preset.h"

#include <vector>

namespace kestralum
{

// The factory list, "Init" first.
std::vector<Preset> createFactoryPresets();

} // namespace kestralum
