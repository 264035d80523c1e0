#include "engine/harmony/ArpState.h"

#include <algorithm>

namespace kestralum
{

void buildArpeggioSequence (ArpState& arp, const int (&notes)[3], int octaves, int mode) noexcept
{
    // At most three notes: insert each in ascending place, skipping negatives and repeats.
    int taken[3] {};
    int numTaken = 0;
    for (int note : notes)
    {
        if (note < 0 || std::find (taken, taken + numTaken, note) != taken + numTaken)
            continue;
        int i = numTaken++;
        for (; i > 0 && taken[i - 1] > note; --i)
            taken[i] = taken[i - 1];
        taken[i] = note;
    }

    arp.count = 0;
    const int numOctaves = std::clamp (octaves, 1, 3);
    for (int k = 0; k < numOctaves; ++k)
        for (int i = 0; i < numTaken; ++i)
            if (arp.count < ArpState::maxNotes)
                arp.notes[arp.count++] = taken[i] + 12 * k;

    if (mode == 2)
    {
        std::reverse (arp.notes, arp.notes + arp.count);
    }
    else if (mode == 3 && arp.count > 2)
    {
        // Back down without repeating the top and bottom notes.
        for (int i = arp.count - 2; i >= 1 && arp.count < ArpState::maxNotes; --i)
            arp.notes[arp.count++] = arp.notes[i];
    }

    arp.mode = mode;
}

} // namespace kestralum
