#include "presets/FactoryPresets.h"

namespace kestralum
{

std::vector<Preset> createFactoryPresets()
{
    Preset init;
    init.name = "Init";
    init.category = "Init";
    init.values = { { "outGain", 3.0f } };
    return { init };
}

} // namespace kestralum
