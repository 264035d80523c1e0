#pragma once

namespace kestralum
{

// Indexed by the "scale" choice; bit i set means the note i semitones above the root is in the scale.
inline constexpr int kScaleMasks[13] = {
    4095, // Chromatic
    2741, // Major
    1453, // Natural Minor
    2477, // Harmonic Minor
    2733, // Melodic Minor
    1709, // Dorian
    1451, // Phrygian
    2773, // Lydian
    1717, // Mixolydian
    1387, // Locrian
    661,  // Major Pentatonic
    1193, // Minor Pentatonic
    1257, // Blues
};

// One chord tone relative to the lead: scale steps within the current scale
// (semitones only in the Chromatic scale), or exactly semitones when chromatic.
struct ChordInterval
{
    int steps;
    int semitones;
    bool chromatic;
};

// Indexed by the "chordType" choice; row 0 (Keys Only) builds no chord and is never read.
inline constexpr ChordInterval kChordIntervals[9][2] = {
    { { 0, 0, false }, { 0, 0, false } },   // Keys Only
    { { 2, 4, false }, { 4, 7, false } },   // Triad
    { { 1, 2, false }, { 4, 7, false } },   // Sus2
    { { 3, 5, false }, { 4, 7, false } },   // Sus4
    { { 2, 4, false }, { 6, 10, false } },  // Seventh
    { { 4, 7, false }, { 8, 14, false } },  // Add9
    { { 4, 7, false }, { 0, 12, true } },   // Power
    { { 0, 12, true }, { 0, -12, true } },  // Octaves
    { { 4, 7, false }, { 9, 16, false } },  // Open
};

// The note nearest to note, within six semitones of it rounded, that is in the
// scale (root 0..11, scale index clamped to 0..12) and in allowedNotes (a
// 12-bit mask of absolute pitch classes, bit 0 = C). Ties go to the lower
// note; without any such note the rounded note itself.
int nearestScaleNote (float note, int root, int scale, int allowedNotes);

// The pitch classes (bit 0 = C) that are in the scale on that root and in allowedNotes.
int scalePitchClasses (int root, int scale, int allowedNotes) noexcept;

} // namespace kestralum
