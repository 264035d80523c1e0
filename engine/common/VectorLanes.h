#pragma once

#include <cstring>

namespace kestralum
{

// Eight floats as one value (GCC/Clang vector extension): an AVX register in the x86-64-v3
// clones, a pair of SSE registers otherwise. The two builds pass such a value by value in
// different ways, so no helper here takes or returns one by value: they work through
// references, and are always inlined into the clone that calls them.
typedef float FloatLanes __attribute__ ((vector_size (32)));
typedef int IntLanes __attribute__ ((vector_size (32)));
// The same eight floats at any float address.
typedef float FloatLanesAt __attribute__ ((vector_size (32), aligned (4), may_alias));

constexpr int floatLaneCount = 8;

[[gnu::always_inline]] inline const FloatLanesAt& loadLanes (const float* p) noexcept
{
    return *reinterpret_cast<const FloatLanesAt*> (p);
}

[[gnu::always_inline]] inline void storeLanes (float* p, const FloatLanesAt& v) noexcept { std::memcpy (p, &v, sizeof v); }

// Lanes above limit become limit, lanes below -limit become -limit.
[[gnu::always_inline]] inline void limitLanes (FloatLanes& v, float limit) noexcept
{
    const FloatLanes high = FloatLanes {} + limit;
    v = v > high ? high : v;
    v = v < -high ? -high : v;
}

// Lanes whose magnitude is below limit become +0.
[[gnu::always_inline]] inline void flushBelow (FloatLanes& v, float limit) noexcept
{
    const IntLanes magnitude = (IntLanes) v & 0x7fffffff;
    v = (FloatLanes) ((IntLanes) v & ((FloatLanes) magnitude >= limit));
}

// Takes lanes at any address (a reference may bind straight to loadLanes's).
[[gnu::always_inline]] inline bool allLanesEqual (const FloatLanesAt& a, const FloatLanesAt& b) noexcept
{
    const IntLanes same = a == b;
    for (int i = 0; i < floatLaneCount; ++i)
        if (same[i] == 0)
            return false;
    return true;
}

} // namespace kestralum
