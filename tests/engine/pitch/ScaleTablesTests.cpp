#include "engine/pitch/ScaleTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestralum
{
namespace
{
// The scales as degree lists, written independently of the masks.
const std::vector<std::vector<int>> scaleDegrees = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // Chromatic
    { 0, 2, 4, 5, 7, 9, 11 },                 // Major
    { 0, 2, 3, 5, 7, 8, 10 },                 // Natural Minor
    { 0, 2, 3, 5, 7, 8, 11 },                 // Harmonic Minor
    { 0, 2, 3, 5, 7, 9, 11 },                 // Melodic Minor
    { 0, 2, 3, 5, 7, 9, 10 },                 // Dorian
    { 0, 1, 3, 5, 7, 8, 10 },                 // Phrygian
    { 0, 2, 4, 6, 7, 9, 11 },                 // Lydian
    { 0, 2, 4, 5, 7, 9, 10 },                 // Mixolydian
    { 0, 1, 3, 5, 6, 8, 10 },                 // Locrian
    { 0, 2, 4, 7, 9 },                        // Major Pentatonic
    { 0, 3, 5, 7, 10 },                       // Minor Pentatonic
    { 0, 3, 5, 6, 7, 10 },                    // Blues
};

bool inScale (int note, int root, int scale, int allowed)
{
    const int pc = ((note % 12) + 12) % 12;
    const int degree = ((pc - root) % 12 + 12) % 12;
    bool found = false;
    for (int d : scaleDegrees[(size_t) scale])
        found = found || d == degree;
    return found && (allowed & (1 << pc)) != 0;
}

// Brute force: the closest qualifying note within six semitones of the
// rounded note, the lower one on a tie.
int referenceNearest (float note, int root, int scale, int allowed)
{
    const int rounded = (int) std::lround (note);
    int best = rounded;
    double bestDistance = 1.0e9;
    for (int m = rounded - 6; m <= rounded + 6; ++m)
        if (inScale (m, root, scale, allowed) && std::abs (m - (double) note) < bestDistance)
        {
            best = m;
            bestDistance = std::abs (m - (double) note);
        }
    return best;
}
} // namespace

TEST (ScaleTables, MasksMatchTheScaleDegrees)
{
    for (size_t s = 0; s < scaleDegrees.size(); ++s)
    {
        int mask = 0;
        for (int d : scaleDegrees[s])
            mask |= 1 << d;
        EXPECT_EQ (kScaleMasks[s], mask) << "scale " << s;
    }
}

TEST (ScaleTables, NearestScaleNoteCases)
{
    EXPECT_EQ (nearestScaleNote (61.0f, 0, 1, 4095), 60); // tie goes to the lower note
    EXPECT_EQ (nearestScaleNote (61.6f, 0, 1, 4095), 62);
    EXPECT_EQ (nearestScaleNote (61.4f, 0, 1, 4095), 62);
    EXPECT_EQ (nearestScaleNote (64.0f, 2, 10, 4095), 64); // E in D major pentatonic
    EXPECT_EQ (nearestScaleNote (66.0f, 14, 1, 4095), 66); // root 14 acts as D: F# is in D major
    EXPECT_EQ (nearestScaleNote (61.0f, 0, 99, 4095), 60); // scale clamped to Blues
    EXPECT_EQ (nearestScaleNote (61.0f, 0, -3, 4095), 61); // scale clamped to Chromatic
    EXPECT_EQ (nearestScaleNote (-1.2f, 0, 1, 4095), -1);  // B below C-1: negative notes wrap
    EXPECT_EQ (nearestScaleNote (61.4f, 0, 1, 1 << 0), 60); // only C allowed

    // Nothing qualifies: the note rounded with halves away from zero.
    EXPECT_EQ (nearestScaleNote (60.5f, 0, 1, 1 << 1), 61);
    EXPECT_EQ (nearestScaleNote (62.5f, 0, 1, 0), 63);
    EXPECT_EQ (nearestScaleNote (-0.5f, 0, 0, 0), -1);
}

TEST (ScaleTables, NearestScaleNoteMatchesBruteForce)
{
    std::uint32_t state = 2024;
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 20000; ++i)
    {
        const float note = (float) ((int) (next() % 13000) - 500) * 0.01f; // -5.00 .. 124.99
        // Roots beyond 0..11 (a host may send anything) act through the modulo.
        const int root = (next() % 8 == 0) ? (int) (next() % 60) - 24 : (int) (next() % 12);
        const int scale = (int) (next() % 13);
        const int allowed = (next() % 4 == 0) ? 4095 : (int) (next() & 4095);
        ASSERT_EQ (nearestScaleNote (note, root, scale, allowed), referenceNearest (note, root, scale, allowed))
            << note << " root " << root << " scale " << scale << " allowed " << allowed;
    }
}

} // namespace kestralum
