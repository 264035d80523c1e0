/*
 * Keeps one level follower's settings and coefficients. prepare sets the rate (48 kHz when it is
 * not positive). configure picks the mode and clamps the times. Both then recompute the one-pole
 * coefficients. reset clears the three state values.
 */
#include "engine/common/LevelFollower.h"

#include <algorithm>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

float onePole (double seconds, double sampleRate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace

void LevelFollower::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    updateCoefficients();
    reset();
}

void LevelFollower::configure (int newMode, float attack, float release, float smoothing) noexcept
{
    // Any mode other than power becomes meanAbsolute.
    mode = newMode == power ? power : meanAbsolute;
    attackSeconds = std::isnan (attack) ? 0.005f : std::clamp (attack, 0.0005f, 0.5f);
    releaseSeconds = std::isnan (release) ? 0.08f : std::clamp (release, 0.005f, 5.0f);
    // Zero, negative or NaN switches smoothing off (coefficient 1). Any other value is held to
    // 5..500 Hz.
    smoothingHz = smoothing > 0.0f ? std::min (std::max (smoothing, 5.0f), 500.0f) : 0.0f;
    updateCoefficients();
}

void LevelFollower::updateCoefficients() noexcept
{
    attackCoeff = onePole (attackSeconds, sampleRate);
    releaseCoeff = onePole (releaseSeconds, sampleRate);
    smoothingCoeff = smoothingHz > 0.0f ? (float) (1.0 - std::exp (-twoPi * smoothingHz / sampleRate)) : 1.0f;
}

void LevelFollower::reset() noexcept
{
    stage1 = stage2 = envelope = 0.0f;
}

void LevelFollower::flushDenormals() noexcept
{
    // Values below 1e-15 are set to zero, so a long decay leaves no denormals.
    for (auto* s : { &stage1, &stage2, &envelope })
        if (std::abs (*s) < 1.0e-15f)
            *s = 0.0f;
}

} // namespace kestralum
