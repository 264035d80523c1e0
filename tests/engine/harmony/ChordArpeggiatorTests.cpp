#include "engine/harmony/ChordArpeggiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace kestralum
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int subBlock = 32;

enum Scale
{
    chromatic = 0,
    major = 1
};

enum ChordType
{
    keysOnly,
    triad,
    sus2,
    sus4,
    seventh,
    add9,
    power,
    octaves,
    open
};

enum ArpMode
{
    arpOff,
    arpUp,
    arpDown,
    arpUpDown,
    arpRandom
};

ChordInput sungNote (int target, float outputNote = -1.0f)
{
    ChordInput input;
    input.targetNote = target;
    input.outputNote = outputNote < 0.0f ? (float) target : outputNote;
    input.hadPitch = true;
    return input;
}

ChordNotes chordFor (int lead, int chordType, int scale, int root = 0)
{
    ChordArpeggiator chords;
    chords.prepare (sampleRate);
    ChordSettings settings;
    settings.chordType = chordType;
    settings.scale = scale;
    settings.rootNote = root;
    chords.setSettings (settings);
    float env[subBlock];
    return chords.process (sungNote (lead), env, subBlock);
}

struct ChordCase
{
    int lead, chordType, scale, chord2, chord3;
};

TEST (ChordStep, EveryChordTypeInCMajorAndChromatic)
{
    const std::vector<ChordCase> cases = {
        // C major, on C: scale steps, so the Seventh is B, not B flat.
        { 60, keysOnly, major, -1, -1 },
        { 60, triad, major, 64, 67 },
        { 60, sus2, major, 62, 67 },
        { 60, sus4, major, 65, 67 },
        { 60, seventh, major, 64, 71 },
        { 60, add9, major, 67, 74 },
        { 60, power, major, 67, 72 },
        { 60, octaves, major, 72, 48 },
        { 60, open, major, 67, 76 },
        // On G the scale steps land on other intervals.
        { 67, triad, major, 71, 74 },
        { 67, seventh, major, 71, 77 },
        // A lead off the scale (a held key) builds the chord on the snapped note; chromatic records are not snapped.
        { 61, triad, major, 64, 67 },
        { 61, octaves, major, 73, 49 },
        // The Chromatic scale reads the semitone column.
        { 60, triad, chromatic, 64, 67 },
        { 60, sus2, chromatic, 62, 67 },
        { 60, sus4, chromatic, 65, 67 },
        { 60, seventh, chromatic, 64, 70 },
        { 60, add9, chromatic, 67, 74 },
        { 60, power, chromatic, 67, 72 },
        { 60, octaves, chromatic, 72, 48 },
        { 60, open, chromatic, 67, 76 },
        // Out-of-range chord types build nothing.
        { 60, 9, major, -1, -1 },
        { 60, -1, major, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lead " << c.lead << " chord " << c.chordType << " scale " << c.scale);
        const auto notes = chordFor (c.lead, c.chordType, c.scale);
        EXPECT_EQ (notes.lead, c.lead);
        EXPECT_EQ (notes.chord2, c.chord2);
        EXPECT_EQ (notes.chord3, c.chord3);
        EXPECT_EQ (notes.bass, c.lead - 12);
    }
}

TEST (ChordStep, ScaleStepsFollowRootAndDirection)
{
    // D major: a third above E (the second degree) is G, a fifth is B.
    const auto notes = chordFor (64, triad, major, 2);
    EXPECT_EQ (notes.chord2, 67);
    EXPECT_EQ (notes.chord3, 71);

    // Two scale steps down from C in C major is A; a root far outside 0..11 still works by pitch class.
    EXPECT_EQ (noteForChordInterval (60, 0, major, { -2, -3, false }), 57);
    EXPECT_EQ (noteForChordInterval (60, 24, major, { 2, 4, false }), 64);
    // Steps 0 is the snapped note; negative notes keep their pitch classes.
    EXPECT_EQ (noteForChordInterval (61, 0, major, { 0, 0, false }), 60);
    EXPECT_EQ (noteForChordInterval (-12, 0, major, { 2, 4, false }), -8);
}

TEST (ChordStep, HeldKeysSetChordAndBassWhateverTheChordType)
{
    ChordArpeggiator chords;
    chords.prepare (sampleRate);
    ChordSettings settings;
    settings.chordType = seventh;
    chords.setSettings (settings);
    float env[subBlock];

    const int held[3] = { 67, 64, 55 }; // most recent first
    ChordInput input = sungNote (67);
    input.keysSetNote = true;
    input.heldNotes = held;
    input.numHeld = 3;
    auto notes = chords.process (input, env, subBlock);
    EXPECT_EQ (notes.lead, 67);
    EXPECT_EQ (notes.chord2, 64);
    EXPECT_EQ (notes.chord3, 55);
    EXPECT_EQ (notes.bass, 43);

    input.numHeld = 2;
    notes = chords.process (input, env, subBlock);
    EXPECT_EQ (notes.chord2, 64);
    EXPECT_EQ (notes.chord3, -1);
    EXPECT_EQ (notes.bass, 52);

    // One key: the chord type builds the chord on it, the bass is still from the keys.
    input.numHeld = 1;
    notes = chords.process (input, env, subBlock);
    EXPECT_EQ (notes.chord2, 71);
    EXPECT_EQ (notes.chord3, 77);
    EXPECT_EQ (notes.bass, 55);
}

TEST (ChordStep, LeadFallsBackToRoundedCorrectedPitchOrNothing)
{
    ChordArpeggiator chords;
    chords.prepare (sampleRate);
    ChordSettings settings;
    settings.chordType = triad;
    settings.arpMode = arpUp;
    chords.setSettings (settings);
    float env[subBlock];

    ChordInput input;
    input.targetNote = -1;
    input.outputNote = 61.5f;
    input.hadPitch = true;
    EXPECT_EQ (chords.process (input, env, subBlock).lead, 62);

    input.outputNote = -1.0f;
    const auto none = chords.process (input, env, subBlock);
    EXPECT_EQ (none.lead, -1);
    EXPECT_EQ (none.chord2, -1);
    EXPECT_EQ (none.chord3, -1);
    EXPECT_EQ (none.bass, -1);
    EXPECT_EQ (none.arpNote, -1);
    EXPECT_TRUE (std::all_of (env, env + subBlock, [] (float v) { return v == 0.0f; }));
}

struct SequenceCase
{
    int mode, octaves;
    std::vector<int> notes;
};

TEST (ArpeggioSequence, ModesAndOctaves)
{
    const std::vector<SequenceCase> cases = {
        { arpUp, 2, { 60, 64, 67, 72, 76, 79 } },
        { arpDown, 2, { 79, 76, 72, 67, 64, 60 } },
        { arpUpDown, 2, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64 } },
        { arpRandom, 2, { 60, 64, 67, 72, 76, 79 } },
        { arpUp, 0, { 60, 64, 67 } },
        { arpUp, 5, { 60, 64, 67, 72, 76, 79, 84, 88, 91 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " octaves " << c.octaves);
        ArpState arp;
        arp.index = 4;
        buildArpeggioSequence (arp, { 67, 60, 64 }, c.octaves, c.mode);
        EXPECT_EQ (std::vector<int> (arp.notes, arp.notes + arp.count), c.notes);
        EXPECT_EQ (arp.mode, c.mode);
        EXPECT_EQ (arp.index, 4);
    }

    // Negative and repeated notes are skipped; two notes going up and down repeat nothing.
    ArpState arp;
    buildArpeggioSequence (arp, { 60, -1, 60 }, 2, arpUpDown);
    EXPECT_EQ (std::vector<int> (arp.notes, arp.notes + arp.count), (std::vector<int> { 60, 72 }));
    buildArpeggioSequence (arp, { -1, -1, -1 }, 3, arpUp);
    EXPECT_EQ (arp.count, 0);
}

// Runs the chord step in sub-blocks on a steady lead, collecting the gate and the arpeggio note per sample.
struct ArpRun
{
    std::vector<float> env;
    std::vector<int> note;
};

ArpRun runArpeggio (ChordArpeggiator& chords, const ChordInput& input, int numSamples)
{
    ArpRun run;
    float env[subBlock];
    for (int pos = 0; pos < numSamples; pos += subBlock)
    {
        const int len = std::min (subBlock, numSamples - pos);
        const auto notes = chords.process (input, env, len);
        run.env.insert (run.env.end(), env, env + len);
        run.note.insert (run.note.end(), (size_t) len, notes.arpNote);
    }
    return run;
}

ChordArpeggiator makeArpeggiator (int mode, int octaves, float gate = 0.8f)
{
    ChordArpeggiator chords;
    chords.prepare (sampleRate);
    ChordSettings settings;
    settings.chordType = triad;
    settings.arpMode = mode;
    settings.arpRate = 2; // 1/16
    settings.arpOctaves = octaves;
    settings.arpGate = gate;
    chords.setSettings (settings);
    return chords;
}

TEST (Arpeggiator, StepAndGateTimingAt120Bpm)
{
    auto chords = makeArpeggiator (arpUp, 1);
    const auto run = runArpeggio (chords, sungNote (60), (int) sampleRate);

    // 1/16 at 120 bpm is 0.125 s: 6000 samples per step, the gate open for the first 0.1 s.
    const int step = 6000, open = 4800, ramp = 240;
    std::vector<int> rises, falls;
    for (size_t i = 1; i < run.env.size(); ++i)
    {
        if (run.env[i - 1] < 0.5f && run.env[i] >= 0.5f)
            rises.push_back ((int) i);
        if (run.env[i - 1] >= 0.5f && run.env[i] < 0.5f)
            falls.push_back ((int) i);
    }
    ASSERT_GE (rises.size(), 7u);
    ASSERT_GE (falls.size(), 7u);
    for (size_t i = 0; i + 1 < rises.size(); ++i)
        EXPECT_NEAR (rises[i + 1] - rises[i], step, 1);
    for (size_t i = 0; i < falls.size(); ++i)
        EXPECT_NEAR (falls[i] - rises[i], open, 1);
    EXPECT_NEAR (rises[0], ramp / 2, 1);

    // The gate moves over 5 ms each way and is fully open or closed in between.
    const int rising = (int) std::count_if (run.env.begin() + step, run.env.begin() + step + open,
                                            [] (float v) { return v < 1.0f; });
    EXPECT_NEAR (rising, ramp, 1);
    EXPECT_FLOAT_EQ (run.env[(size_t) (step + open / 2)], 1.0f);
    EXPECT_FLOAT_EQ (run.env[(size_t) (step + open + ramp + 10)], 0.0f);

    // The note changes only at step boundaries (on the sub-block grid).
    EXPECT_EQ (run.note[(size_t) (step - 40)], 60);
    EXPECT_EQ (run.note[(size_t) (step + 40)], 64);
    EXPECT_EQ (run.note[(size_t) (2 * step + 40)], 67);
    EXPECT_EQ (run.note[(size_t) (3 * step + 40)], 60);
}

// The note in the middle of each of the first steps.
std::vector<int> stepNotes (const ArpRun& run, int numSteps)
{
    std::vector<int> notes;
    for (int s = 0; s < numSteps; ++s)
        notes.push_back (run.note[(size_t) (s * 6000 + 3000)]);
    return notes;
}

TEST (Arpeggiator, PlaysEachModeInOrder)
{
    const std::vector<SequenceCase> cases = {
        { arpUp, 2, { 60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79 } },
        { arpDown, 2, { 79, 76, 72, 67, 64, 60, 79, 76, 72, 67, 64, 60 } },
        { arpUpDown, 2, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode);
        auto chords = makeArpeggiator (c.mode, c.octaves);
        const auto run = runArpeggio (chords, sungNote (60), 12 * 6000);
        EXPECT_EQ (stepNotes (run, 12), c.notes);
    }

    // Without a chord the lead alternates with its octave.
    auto chords = makeArpeggiator (arpUp, 1);
    ChordSettings settings;
    settings.chordType = keysOnly;
    settings.arpMode = arpUp;
    chords.setSettings (settings);
    EXPECT_EQ (stepNotes (runArpeggio (chords, sungNote (60), 4 * 6000), 4), (std::vector<int> { 60, 72, 60, 72 }));
}

TEST (Arpeggiator, RandomModeWandersOverTheSequence)
{
    auto chords = makeArpeggiator (arpRandom, 2);
    const auto notes = stepNotes (runArpeggio (chords, sungNote (60), 40 * 6000), 40);
    const std::set<int> allowed { 60, 64, 67, 72, 76, 79 };
    const std::set<int> heard (notes.begin(), notes.end());
    for (int note : heard)
        EXPECT_EQ (allowed.count (note), 1u) << note;
    EXPECT_GE (heard.size(), 5u);
    const std::vector<int> up { 60, 64, 67, 72, 76, 79 };
    EXPECT_NE (std::vector<int> (notes.begin(), notes.begin() + 6), up);
}

TEST (Arpeggiator, TempoZeroFreezesTheClock)
{
    auto chords = makeArpeggiator (arpUp, 1);
    ChordInput input = sungNote (60);
    input.bpm = 0.0;
    const auto run = runArpeggio (chords, input, (int) sampleRate);
    EXPECT_TRUE (std::all_of (run.note.begin(), run.note.end(), [] (int n) { return n == 60; }));
    EXPECT_FLOAT_EQ (run.env.back(), 1.0f);

    // A broken tempo from the host freezes it too instead of sticking the clock.
    input.bpm = std::numeric_limits<double>::quiet_NaN();
    runArpeggio (chords, input, 1000);
    input.bpm = 120.0;
    EXPECT_EQ (stepNotes (runArpeggio (chords, input, 2 * 6000), 2), (std::vector<int> { 60, 64 }));

    // An absurd tempo leaves the clock within one step: back at 120 bpm it steps every 6000 samples at once.
    input.bpm = 1.0e9;
    runArpeggio (chords, input, 64);
    input.bpm = 120.0;
    const auto after = runArpeggio (chords, input, 2 * 6000);
    int changes = 0;
    for (size_t i = 1; i < after.note.size(); ++i)
        changes += after.note[i] != after.note[i - 1] ? 1 : 0;
    EXPECT_LE (changes, 2);
}

TEST (Arpeggiator, RestartsAtFirstStepAfterSilence)
{
    auto chords = makeArpeggiator (arpUp, 1);
    auto run = runArpeggio (chords, sungNote (60), 2 * 6000 + 3000);
    ASSERT_EQ (run.note.back(), 67);

    ChordInput silent = sungNote (60);
    silent.hadPitch = false;
    float env[subBlock];
    EXPECT_EQ (chords.process (silent, env, subBlock).arpNote, -1);
    EXPECT_TRUE (std::all_of (env, env + subBlock, [] (float v) { return v == 0.0f; }));

    run = runArpeggio (chords, sungNote (60), 6000 + 3000);
    EXPECT_EQ (run.note.front(), 60);
    EXPECT_NEAR (run.env.front(), 1.0f / 240.0f, 1e-6f); // the gate ramps up again from closed
    EXPECT_EQ (run.note.back(), 64);
}

TEST (Arpeggiator, GateZeroStaysClosed)
{
    auto chords = makeArpeggiator (arpUp, 1, 0.0f);
    const auto run = runArpeggio (chords, sungNote (60), 20000);
    EXPECT_TRUE (std::all_of (run.env.begin(), run.env.end(), [] (float v) { return v == 0.0f; }));
}

TEST (LayerNoteChoice, FollowsCorrectedPitchWithTuneAndFine)
{
    ChordNotes notes;
    notes.lead = 60;
    notes.chord2 = 64;
    notes.chord3 = 67;
    notes.bass = 48;
    const float outputNote = 60.3f; // a little vibrato above the target

    const int expectedNote[4] = { 60, 64, 67, 48 };
    for (int choice = 0; choice < 4; ++choice)
    {
        const auto layer = ChordArpeggiator::chooseLayerNote (notes, { true, choice, 12.0f, 50.0f }, outputNote);
        EXPECT_TRUE (layer.active);
        EXPECT_NEAR (layer.targetPitch, (float) expectedNote[choice] + 0.3f + 12.0f + 0.5f, 1e-4f);
        EXPECT_FALSE (layer.useArpGate);
        EXPECT_EQ (layer.displayNote, expectedNote[choice] + 12);
    }

    // Inactive: layer off, no note for the choice, an unknown choice, no corrected pitch yet.
    EXPECT_FALSE (ChordArpeggiator::chooseLayerNote (notes, { false, 0, 0.0f, 0.0f }, outputNote).active);
    auto noChord = notes;
    noChord.chord3 = -1;
    const auto silent = ChordArpeggiator::chooseLayerNote (noChord, { true, 2, 0.0f, 0.0f }, outputNote);
    EXPECT_FALSE (silent.active);
    EXPECT_EQ (silent.displayNote, -1);
    EXPECT_FALSE (ChordArpeggiator::chooseLayerNote (notes, { true, 5, 0.0f, 0.0f }, outputNote).active);
    EXPECT_FALSE (ChordArpeggiator::chooseLayerNote (notes, { true, 0, 0.0f, 0.0f }, -1.0f).active);
}

TEST (LayerNoteChoice, ArpLayerIsGatedOnlyWhileTheArpeggiatorRuns)
{
    auto chords = makeArpeggiator (arpOff, 1);
    float env[subBlock];
    auto notes = chords.process (sungNote (60), env, subBlock);
    auto layer = ChordArpeggiator::chooseLayerNote (notes, { true, 4, 0.0f, 0.0f }, 60.0f);
    EXPECT_TRUE (layer.active);
    EXPECT_FLOAT_EQ (layer.targetPitch, 60.0f);
    EXPECT_FALSE (layer.useArpGate);

    auto running = makeArpeggiator (arpDown, 1);
    notes = running.process (sungNote (60), env, subBlock);
    layer = ChordArpeggiator::chooseLayerNote (notes, { true, 4, 0.0f, 0.0f }, 60.0f);
    EXPECT_TRUE (layer.useArpGate);
    EXPECT_FLOAT_EQ (layer.targetPitch, 67.0f);
}

} // namespace
} // namespace kestralum
