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
    for (int m = rounded - 6; m <= rounded + 6; ++m)
    {
        const int pitchClass = wrap12 (m);
        if ((mask & (1 << wrap12 (pitchClass - root))) == 0 || (allowedNotes & (1 << pitchClass)) == 0)
            continue;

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
