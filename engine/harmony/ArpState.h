#pragma once

namespace kestralum
{

// The arpeggio sequence and the position in it.
struct ArpState
{
    static constexpr int maxNotes = 48;

    int notes[maxNotes] {};
    int count = 0;
    int index = 0; // current step; a shorter sequence is read at min (count - 1, index)
    int mode = 1;  // the last "arpMode" the sequence was built for
};

// Rebuilds arp's sequence from up to three notes (negative and repeated ones are
// skipped) over 1..3 octaves: ascending for Up (1) and Random (4), descending for
// Down (2), up then down without repeating the ends for Up-Down (3).
// The current step is kept.
void buildArpeggioSequence (ArpState& arp, const int (&notes)[3], int octaves, int mode) noexcept;

} // namespace kestralum
