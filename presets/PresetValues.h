#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace kestralum
{

// One stored parameter value, in the parameter's own units.
struct PresetValue
{
    juce::String parameterId;
    float value = 0.0f;
};

// The stored values of a preset, in their order; never changed once made. Copies share them:
// every instance lists the same user presets, and a list of thousands costs a count per preset
// to copy rather than a copy of every value.
class PresetValues
{
public:
    PresetValues() = default;
    PresetValues (std::vector<PresetValue> values)
        : shared (values.empty() ? nullptr : std::make_shared<const std::vector<PresetValue>> (std::move (values)))
    {
    }

    const PresetValue* begin() const noexcept { return shared == nullptr ? nullptr : shared->data(); }
    const PresetValue* end() const noexcept { return shared == nullptr ? nullptr : shared->data() + shared->size(); }
    size_t size() const noexcept { return shared == nullptr ? 0 : shared->size(); }
    bool empty() const noexcept { return size() == 0; }
    const PresetValue& operator[] (size_t index) const noexcept { return begin()[index]; }
    const PresetValue& front() const noexcept { return *begin(); }

private:
    std::shared_ptr<const std::vector<PresetValue>> shared;
};

} // namespace kestralum
