#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestralum
{

// tanh to within a float rounding step of the library's, several times cheaper and inline:
// e^(2|x|) - 1 from a double-precision polynomial after range reduction, then m / (m + 2).
inline float fastTanh (float x) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2 = 0.6931471805599453;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double a = std::abs ((double) x);
    if (! (a < 10.0)) // beyond 10 the float result is 1 anyway
        return std::isnan (x) ? x : std::copysign (1.0f, x);
    const double t = 2.0 * a * log2e;
    const double k = (t + roundingShift) - roundingShift;
    const double f = (t - k) * ln2; // |f| <= ln 2 / 2
    // e^f - 1 to about 1e-12 relative (Taylor series to the tenth power), so small inputs keep
    // their precision.
    double p = 1.0 / 3628800.0;
    p = p * f + 1.0 / 362880.0;
    p = p * f + 1.0 / 40320.0;
    p = p * f + 1.0 / 5040.0;
    p = p * f + 1.0 / 720.0;
    p = p * f + 1.0 / 120.0;
    p = p * f + 1.0 / 24.0;
    p = p * f + 1.0 / 6.0;
    p = p * f + 0.5;
    p = p * f + 1.0;
    const double smallPart = p * f; // e^f - 1
    const auto exponentBits = (std::uint64_t) ((std::int64_t) k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &exponentBits, sizeof scale);
    const double em = scale * smallPart + (scale - 1.0); // e^(2|x|) - 1
    const auto magnitude = (float) (em / (em + 2.0));
    return std::signbit (x) ? -magnitude : magnitude;
}

} // namespace kestralum
