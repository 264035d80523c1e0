#pragma once

#include <cmath>

namespace kestralum
{

// Level in dB as the displays show it: anything at or below -120 dB (or not a
// number) reads as -120.
inline float displayDecibels (float linear) noexcept
{
    return linear > 0.000001f ? 20.0f * std::log10 (linear) : -120.0f;
}

// Finite values pass, anything else reads as silence.
inline float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

} // namespace kestralum
