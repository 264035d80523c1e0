#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kestralum
{

// The rates an input audio file may have: every real recording rate, and nothing that would
// make the engine's buffers absurdly large (a header can claim any rate at all).
constexpr double minFileSampleRate = 8000.0;
constexpr double maxFileSampleRate = 768000.0;

inline bool isUsableFileSampleRate (double rate) noexcept
{
    return rate >= minFileSampleRate && rate <= maxFileSampleRate;
}

// The rate as the file claims it, e.g. "2000000 Hz".
inline juce::String describeFileSampleRate (double rate)
{
    const bool whole = std::isfinite (rate) && rate == std::floor (rate) && std::abs (rate) < 1.0e15;
    return (whole ? juce::String ((juce::int64) rate) : juce::String (rate)) + " Hz";
}

// "8000 to 768000 Hz", for messages.
inline juce::String describeUsableFileSampleRates()
{
    return juce::String ((int) minFileSampleRate) + " to " + juce::String ((int) maxFileSampleRate) + " Hz";
}

} // namespace kestralum
