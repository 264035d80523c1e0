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

    int best = rounded;
    bool found = false;
    float bestDistance = 0.0f;
    // The candidates' pitch classes and scale degrees step along with them instead of being
    // wrapped one by one: this runs for every sub-block and every chord note.
    int pitchClass = wrap12 (rounded - 6);
    int degree = wrap12 (pitchClass - root);
    for (int m = rounded - 6; m <= rounded + 6; ++m)
    {
        if ((mask & (1 << degree)) != 0 && (allowedNotes & (1 << pitchClass)) != 0)
        {
            const float distance = std::abs ((float) m - note);
            if (! found || distance < bestDistance - 0.0001f)
            {
                best = m;
                bestDistance = distance;
                found = true;
            }
        }
        pitchClass = pitchClass == 11 ? 0 : pitchClass + 1;
        degree = degree == 11 ? 0 : degree + 1;
    }
    return best;
}

} // namespace kestralum
