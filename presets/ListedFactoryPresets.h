#pragma once

#include "presets/FactoryValues.h"

#include <vector>

namespace kestralum
{

struct ListedFactoryPreset
{
    const char* name;
    FactoryValueBlock values;
};

// The 36 factory presets written out value by value, "Init" first, in list order.
std::vector<ListedFactoryPreset> listedFactoryPresets();

} // namespace kestralum
