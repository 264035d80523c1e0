#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Branch-free replacements for libm calls in per-bin spectral loops, so those loops vectorise.
// Each is accurate to a few float roundings, far below anything audible.
namespace kestralum::fastmath
{

inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline float floatOf (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// atan2 within 3e-7 rad (std::atan2 on floats: 2.3e-7), signs of zero as in std::atan2;
// meaningless for non-finite input.
inline float atan2 (float y, float x) noexcept
{
    constexpr float halfPi = 1.57079632679489662f;
    constexpr float pi = 3.14159265358979324f;
    const float ax = std::abs (x), ay = std::abs (y);
    const bool steep = ay > ax;
    const float num = steep ? ax : ay, den = steep ? ay : ax;
    const float s = den > 0.0f ? num / den : num; // 0 / 0 counts as 0
    const float t = s * s;
    // Minimax polynomial for atan on 0 .. 1 (SLEEF's single-precision coefficients).
    float u = 0.00282363896258175373077393f;
    u = u * t - 0.0159569028764963150024414f;
    u = u * t + 0.0425049886107444763183594f;
    u = u * t - 0.0748900920152664184570312f;
    u = u * t + 0.106347933411598205566406f;
    u = u * t - 0.142027363181114196777344f;
    u = u * t + 0.199926957488059997558594f;
    u = u * t - 0.333331018686294555664062f;
    float r = s + s * (t * u);
    // The constants' own rounding (pi as a float is 8.7e-8 too large) is taken out separately.
    constexpr float halfPiLow = -4.37113883e-8f, piLow = -8.74227766e-8f;
    r = steep ? (halfPi - r) + halfPiLow : r;
    r = (bitsOf (x) >> 31) != 0 ? (pi - r) + piLow : r;
    return std::copysign (r, y);
}

// Natural logarithm within a few roundings of std::log for positive finite x; other x come back as they are
// (NaN, infinity) or meaningless (zero, negative), so callers keep x positive.
inline float log (float x) noexcept
{
    constexpr float sqrtTwo = 1.41421356237309505f;
    constexpr float ln2High = 0.693145751953125f; // few bits, so e x ln2High is exact
    constexpr float ln2Low = 1.428606765330187e-06f;
    const std::uint32_t b = bitsOf (x);
    int exponent = (int) (b >> 23) - 127;
    float m = floatOf ((b & 0x007fffffu) | 0x3f800000u); // 1 .. 2
    const bool high = m > sqrtTwo;
    m = high ? m * 0.5f : m;
    exponent = high ? exponent + 1 : exponent;
    // ln m = 2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.172: the series to s^9 is exact to 1e-9.
    const float s = (m - 1.0f) / (m + 1.0f), z = s * s;
    float p = 1.0f / 9.0f;
    p = p * z + 1.0f / 7.0f;
    p = p * z + 1.0f / 5.0f;
    p = p * z + 1.0f / 3.0f;
    const float twoS = 2.0f * s;
    const float lnM = twoS + twoS * (z * p);
    const auto e = (float) exponent;
    const float result = e * ln2High + (lnM + e * ln2Low);
    return x <= std::numeric_limits<float>::max() ? result : x;
}

// sin (pi x) with a relative error below 1e-9 for any x of moderate size (|x| < 2^30); exact zeros at integers.
inline double sinPi (double x) noexcept
{
    const double whole = std::nearbyint (x);
    const double r = x - whole; // exact, -0.5 .. 0.5
    constexpr double pi = 3.14159265358979324;
    const double a = pi * r, a2 = a * a;
    // Taylor series to a^15: the first dropped term is below 1e-10 at |a| = pi / 2.
    double p = -1.0 / 1307674368000.0;
    p = p * a2 + 1.0 / 6227020800.0;
    p = p * a2 - 1.0 / 39916800.0;
    p = p * a2 + 1.0 / 362880.0;
    p = p * a2 - 1.0 / 5040.0;
    p = p * a2 + 1.0 / 120.0;
    p = p * a2 - 1.0 / 6.0;
    const double value = a + a * (a2 * p);
    return ((long long) whole & 1) != 0 ? -value : value;
}

// Rounds halves away from zero like std::lround, for |x| < 2^23.
inline int roundToInt (float x) noexcept
{
    const int whole = (int) x; // towards zero
    const float rest = x - (float) whole; // exact
    return whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
}

// wrapPhase's arithmetic, rounding for rounding, without a division while x + pi lies within +-4 pi.
inline float wrapPhaseNear (float x) noexcept
{
    constexpr float pi = 3.14159265358979324f;
    constexpr float twoPi = 6.28318530717958648f;
    float y = x + pi;
    // fmod (y, 2 pi) subtracts 2 pi exactly (Sterbenz) for 2 pi <= |y| < 4 pi.
    y = y >= twoPi ? y - twoPi : (y <= -twoPi ? y + twoPi : y);
    y = y < 0.0f ? y + twoPi : y;
    return y - pi;
}

} // namespace kestralum::fastmath
