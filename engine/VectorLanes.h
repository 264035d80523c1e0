#pragma once

#include <cstring>

// These values never cross a call boundary (every function here is inlined into the loop that
// uses it), so the note about the vector ABI is off for the files that include this one.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kestralum
{

// Eight floats as one value (GCC/Clang vector extension): an AVX register in the
// x86-64-v3 clones, a pair of SSE registers otherwise. Only for inline use inside
// one function; never passed across a call boundary.
typedef float FloatLanes __attribute__ ((vector_size (32)));
typedef int IntLanes __attribute__ ((vector_size (32)));

constexpr int floatLaneCount = 8;

inline FloatLanes loadLanes (const float* p) noexcept
{
    FloatLanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storeLanes (float* p, FloatLanes v) noexcept { std::memcpy (p, &v, sizeof v); }

inline FloatLanes splatLanes (float x) noexcept { return FloatLanes {} + x; }

// Lanes whose magnitude is below limit become +0.
inline FloatLanes flushBelow (FloatLanes v, float limit) noexcept
{
    const IntLanes magnitude = (IntLanes) v & 0x7fffffff;
    return (FloatLanes) ((IntLanes) v & ((FloatLanes) magnitude >= limit));
}

inline bool allLanesEqual (FloatLanes a, FloatLanes b) noexcept
{
    const IntLanes same = a == b;
    for (int i = 0; i < floatLaneCount; ++i)
        if (same[i] == 0)
            return false;
    return true;
}

} // namespace kestralum
