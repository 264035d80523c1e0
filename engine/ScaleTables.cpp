#include "engine/ScaleTables.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
int wrap12 (int value) noexcept { return ((value % 12) + 12) % 12; }
} // namespace

int nearestScaleNote (float note, int root, int scale, int allowedNotes)
{
    const int rounded = (int) std::lround (note);
    const int mask = kScaleMasks[std::clamp (scale, 0, 12)];

    // The qualifying pitch classes as one 12-bit mask: the scale turned to its
    // root, and allowed. Repeated three times, bit b + 6 of it shifted down by
    // the rounded note's pitch class tells whether the candidate b semitones
    // away (-6 .. 6) qualifies.
    const int shift = wrap12 (root);
    const unsigned scaleClasses = (((unsigned) mask << shift) | ((unsigned) mask >> (12 - shift))) & 4095u;
    const unsigned qualifying = scaleClasses & (unsigned) allowedNotes & 4095u;
    const unsigned repeated = qualifying | (qualifying << 12) | (qualifying << 24);
    unsigned candidates = (repeated >> (wrap12 (rounded) + 6)) & 0x1fffu;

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
