#pragma once

#include <cmath>

namespace kestralum
{

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// 60 dB over full scale: beyond it a sample is damage (an upstream filter blown up), not sound,
// and sums and squares of it would overflow the followers on the way.
constexpr float maxUsableSample = 1000.0f;

// The sample itself, or 0 when it is not finite or beyond maxUsableSample.
inline float usableOrZero (float x) noexcept { return std::abs (x) <= maxUsableSample ? x : 0.0f; }

inline float decibelsToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

// One step of a one-pole follower: the attack coefficient while the input is above it.
inline void followEnvelope (float& y, float x, float attack, float release) noexcept
{
    y = (y - x) * (x > y ? attack : release) + x;
}

} // namespace kestralum
