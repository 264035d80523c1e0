#include "engine/common/InputSideChooser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestralum
{
namespace
{
float finitePeakOf (const float* x, int n) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const float magnitude = std::abs (x[k]);
        peak = magnitude <= largest && magnitude > peak ? magnitude : peak;
    }
    return peak;
}
} // namespace

void InputSideChooser::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    crossfadeStep = (float) (1.0 / std::max (1.0, crossfadeSeconds * rate));
    levelCrossfadeStep = (float) (1.0 / std::max (1.0, levelCrossfadeSeconds * rate));
    holdSamples = holdSeconds * rate;
    reset();
}

void InputSideChooser::reset() noexcept
{
    for (int side = 0; side < 2; ++side)
    {
        follower[side] = recentLevel[side] = share[side] = target[side] = 0.0f;
        step[side] = crossfadeStep;
        sinceChange[side] = 0.0;
    }
    heardAnything = false;
}

void InputSideChooser::follow (const float* left, const float* right, int n) noexcept
{
    if (n <= 0)
        return;

    const float peak[2] = { finitePeakOf (left, n), finitePeakOf (right, n) };
    const float decay = (float) std::exp (-(double) n / (followerDecaySeconds * rate));
    const float movedDecay = (float) std::exp (-(double) n / (movedDecaySeconds * rate));
    // Only the other side sounding, at a level that counts beside this side's recent one, makes
    // this side's quiet a move rather than a breath.
    bool movedAway[2];
    for (int side = 0; side < 2; ++side)
    {
        const int other = 1 - side;
        movedAway[side] = peak[side] < silentShare * peak[other] && peak[other] >= silentShare * follower[side];
    }
    for (int side = 0; side < 2; ++side)
    {
        follower[side] = std::max ((movedAway[side] ? movedDecay : decay) * follower[side], peak[side]);
        recentLevel[side] = std::max (decay * recentLevel[side], peak[side]);
    }

    for (int side = 0; side < 2; ++side)
        sinceChange[side] += n;

    // Until anything sounds (and after a silence long enough to empty both followers) the choice stays.
    if (! (follower[0] > 0.0f || follower[1] > 0.0f))
        return;
    if (! heardAnything)
    {
        // The first sound since a reset: there is nothing to fade from.
        for (int side = 0; side < 2; ++side)
        {
            target[side] = share[side] = follower[side] < silentShare * follower[1 - side] ? 1.0f : 0.0f;
            sinceChange[side] = holdSamples;
        }
        heardAnything = true;
        return;
    }

    float wanted[2];
    for (int side = 0; side < 2; ++side)
    {
        const float ratio = target[side] > 0.0f ? heardAgainShare : silentShare;
        wanted[side] = follower[side] < ratio * follower[1 - side] ? 1.0f : 0.0f;
    }
    // What is heard has fallen silent beside the louder side, or a side that sounded at a level
    // that counts has left (the source moved): change at once and fade fast, or the voice drops out.
    const float heardPeak = std::max (peak[target[0] > 0.0f ? 1 : 0], peak[target[1] > 0.0f ? 0 : 1]);
    const bool gap = heardPeak < gapShare * std::max (peak[0], peak[1]);
    for (int side = 0; side < 2; ++side)
    {
        const bool moved = wanted[side] > 0.0f && recentLevel[side] >= gapShare * recentLevel[1 - side];
        const bool urgent = gap || moved;
        if (wanted[side] == target[side] || ! (urgent || sinceChange[side] >= holdSamples))
            continue;
        target[side] = wanted[side];
        step[side] = urgent ? crossfadeStep : levelCrossfadeStep;
        sinceChange[side] = 0.0;
    }
}

void InputSideChooser::feed (const float* left, const float* right, float* heardLeft, float* heardRight,
                             int n) noexcept
{
    if (share[0] == target[0] && share[1] == target[1])
    {
        // Settled: each side is its own or the other's, copied whole (the outputs may be the inputs).
        const float* fromLeft = share[0] > 0.0f ? right : left;
        const float* fromRight = share[1] > 0.0f ? left : right;
        for (int k = 0; k < n; ++k)
        {
            const float l = fromLeft[k], r = fromRight[k];
            heardLeft[k] = l;
            heardRight[k] = r;
        }
        return;
    }
    for (int k = 0; k < n; ++k)
    {
        for (int side = 0; side < 2; ++side)
            share[side] = std::abs (target[side] - share[side]) <= step[side]
                              ? target[side]
                              : share[side] + (target[side] > share[side] ? step[side] : -step[side]);
        const float l = left[k], r = right[k];
        // A side heard alone never takes up what the other carries, not even a non-finite value.
        heardLeft[k] = share[0] > 0.0f ? l + share[0] * (r - l) : l;
        heardRight[k] = share[1] > 0.0f ? r + share[1] * (l - r) : r;
    }
}

} // namespace kestralum
