#pragma once

#include <array>

namespace kestralum
{

// What one LFO destination reaches: its "lfo1Dest"/"lfo2Dest" choice text and parameter ID.
struct LfoDestination
{
    const char* name;
    const char* parameterId; // nullptr for "None"
};

constexpr int kNumLfoDestinations = 28; // index 0 is "None"

// Indexed by the destination choice; the processor's modulated read passes these indices.
extern const std::array<LfoDestination, kNumLfoDestinations> kLfoDestinations;

} // namespace kestralum
