#include "engine/pitch/ScaleTables.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
int wrap12 (int value) noexcept { return ((value % 12) + 12) % 12; }
} // namespace

int scalePitchClasses (int root, int scale, int allowedNotes) noexcept
{
    const unsigned mask = (unsigned) kScaleMasks[std::clamp (scale, 0, 12)];
    const int shift = wrap12 (root);
    const unsigned turned = ((mask << shift) | (mask >> (12 - shift))) & 4095u;
    return (int) (turned & (unsigned) allowedNotes & 4095u);
}

int nearestScaleNote (float note, int root, int scale, int allowedNotes)
{
    const int rounded = (int) std::lround (note);

    // Bit b of candidates: the note b - 6 semitones from the rounded one
    // qualifies (the pitch classes repeated three times, read from the
    // rounded note's class).
    const auto classes = (unsigned) scalePitchClasses (root, scale, allowedNotes);
    const unsigned repeated = classes | (classes << 12) | (classes << 24);
    unsigned candidates = (repeated >> (wrap12 (rounded) + 6)) & 0x1fffu;
    if (candidates == 0)
        return rounded;

    if (std::abs (note) < 1.0e6f)
    {
        // Whole-numbered candidates on one side of the note are a semitone
        // apart in distance, so only the nearest on each side can win: the
        // one below unless the one above is nearer by more than the tie margin.
        const unsigned lowerHalf = note >= (float) rounded ? 0x7fu : 0x3fu;
        const unsigned below = candidates & lowerHalf, above = candidates & ~lowerHalf;
        if (below == 0)
            return rounded - 6 + __builtin_ctz (above);
        const int lower = rounded - 6 + (31 - __builtin_clz (below));
        if (above == 0)
            return lower;
        const int upper = rounded - 6 + __builtin_ctz (above);
        return std::abs ((float) upper - note) < std::abs ((float) lower - note) - 0.0001f ? upper : lower;
    }

    // Far outside any pitch (or not a number): every candidate in turn.
    int best = rounded;
    bool found = false;
    float bestDistance = 0.0f;
    while (candidates != 0)
    {
        const int m = rounded - 6 + __builtin_ctz (candidates);
        candidates &= candidates - 1;

        const float distance = std::abs ((float) m - note);
        if (! found || distance < bestDistance - 0.0001f)
        {
            best = m;
            bestDistance = distance;
            found = true;
        }
    }
    return best;
}

} // namespace kestralum
