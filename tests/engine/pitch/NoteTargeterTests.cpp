/*
 * Tests for NoteTargeter. The fixture keeps three 128-entry key tables (held flags, press stamps
 * and the note each key sounds) plus one Settings, and wraps them as HeldKeys. step sends one
 * sub-block at a fractional MIDI note to process at 48 kHz. It advances a running sample clock
 * afterwards, so each call sees the start sample of its sub-block. The tests drive sequences of
 * steps and check the returned Result along with the targeter's public state: correction, glide,
 * vibrato, modes, key order, decay, note switches, tolerance hysteresis, reseeding and reset.
 */
#include "engine/pitch/NoteTargeter.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestralum
{
namespace
{
// Every process call gets this rate, so millisecond settings become samples here; for example, 20
// ms is 960 samples, or 30 sub-blocks of 32.
constexpr double kRate = 48000.0;

class NoteTargeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each key sounds itself until press gives it another note.
        for (int i = 0; i < 128; ++i)
            noteMap[i] = i;
        settings.correctMode = NoteTargeter::modeScale;
        settings.rootNote = 0;
        settings.scale = 1; // Major
        settings.correction = 1.0f;
        settings.keepVibrato = 0.0f;
        settings.retuneMs = 0.0f;
        // Per the tests below, a nearer note must beat the held target by more than 30 cents for
        // 20 ms before the target switches.
        settings.tolCents = 30.0f;
        settings.tolTimeMs = 20.0f;
    }

    void press (int key, int sounds = -1)
    {
        noteHeld[key] = true;
        // Stamps rise with each press, so the latest press has the highest stamp;
        // MostRecentKeyLeadsAndThreeAreListed depends on this ordering.
        noteStamp[key] = ++stampCounter;
        noteMap[key] = sounds < 0 ? key : sounds;
    }

    void release (int key) { noteHeld[key] = false; }

    NoteTargeter::HeldKeys keys() const { return { noteHeld, noteStamp, noteMap }; }

    // One sub-block sung at a (fractional) MIDI note; a note of 0 or less is no pitch.
    NoteTargeter::Result step (double note, int n = 32)
    {
        // A note of 0 or less sends hasPitch false with 0 Hz.
        const float hz = note > 0.0 ? (float) test::midiToHz (note) : 0.0f;
        auto r = targeter.process (settings, keys(), note > 0.0, hz, n, clock, kRate);
        clock += n;
        return r;
    }

    NoteTargeter::Result hold (double note, int subBlocks)
    {
        // If subBlocks is 0, a default Result is returned.
        NoteTargeter::Result r;
        for (int i = 0; i < subBlocks; ++i)
            r = step (note);
        return r;
    }

    NoteTargeter targeter;
    NoteTargeter::Settings settings;
    bool noteHeld[128] = {};
    std::uint32_t noteStamp[128] = {};
    int noteMap[128] = {};
    std::uint32_t stampCounter = 0;
    std::int64_t clock = 0;
};
} // namespace

TEST_F (NoteTargeterTest, SteadyPitchLandsExactlyOnTheScaleNote)
{
    for (int mode : { NoteTargeter::modeAuto, NoteTargeter::modeScale })
    {
        SCOPED_TRACE (mode);
        targeter.reset();
        settings.correctMode = mode;
        // C# is not in C major, so 61.4 goes to 62 and the offset is 0.6 semitone.
        const auto r = hold (61.4, 4);
        EXPECT_TRUE (r.hasPitch);
        EXPECT_FALSE (r.keysSetNote);
        EXPECT_EQ (r.targetNote, 62);
        EXPECT_EQ (r.displayTargetNote, 62);
        EXPECT_EQ (r.outputNote, 62.0f);
        EXPECT_NEAR (r.correction, 0.6f, 1.0e-4f);
        EXPECT_EQ (targeter.correctionOffset, r.correction);
    }
}

TEST_F (NoteTargeterTest, CorrectionAmountScalesTheOffset)
{
    settings.correction = 0.5f;
    auto r = hold (61.4, 4);
    // At half strength the output is 61.4 + 0.5 × 0.6 = 61.7.
    EXPECT_NEAR (r.outputNote, 61.7f, 1.0e-4f);
    EXPECT_EQ (r.displayTargetNote, 62);

    // No strength: the voice is left alone and no target is shown, but the
    // chosen note is still handed on for the chords.
    settings.correction = 0.0f;
    r = hold (61.4, 4);
    EXPECT_NEAR (r.outputNote, 61.4f, 1.0e-4f);
    EXPECT_EQ (r.displayTargetNote, -1);
    EXPECT_EQ (r.targetNote, 62);
}

TEST_F (NoteTargeterTest, RetuneIsTheTimeConstantOfTheGlide)
{
    for (float retune : { 20.0f, 50.0f, 200.0f })
    {
        SCOPED_TRACE (retune);
        settings.retuneMs = retune;
        targeter.reset();
        // This is one retune time in sub-blocks; for 20 ms that is 960 / 32 = 30. After one time
        // constant the glide reaches 1 − e^−1 ≈ 0.632 of the offset, and after five (1 + 4 more)
        // it reaches 1 − e^−5.
        const int subBlocks = (int) std::lround (retune * 0.001 * kRate / 32.0);
        auto r = hold (61.4, subBlocks);
        EXPECT_NEAR (r.correction / 0.6f, 1.0 - std::exp (-1.0), 0.005);
        r = hold (61.4, 4 * subBlocks);
        EXPECT_NEAR (r.correction / 0.6f, 1.0 - std::exp (-5.0), 0.005);
    }

    // Below 0.5 ms the correction is applied at once.
    settings.retuneMs = 0.4f;
    targeter.reset();
    EXPECT_EQ (step (61.4).outputNote, 62.0f);
}

TEST_F (NoteTargeterTest, KeepVibratoPullsOnlyTheCentre)
{
    auto outputSwing = [this] (float keep, double& meanOut)
    {
        settings.keepVibrato = keep;
        targeter.reset();
        clock = 0;
        float lo = 1000.0f, hi = -1000.0f;
        double sum = 0.0;
        int count = 0;
        // Two seconds is 3000 sub-blocks; the first second is skipped so the glide has settled
        // before measuring.
        for (int i = 0; i < (int) (2.0 * kRate / 32); ++i)
        {
            const double t = clock / kRate;
            // A 5 Hz vibrato of ±0.3 semitone around 61.8, whose nearest scale note is 62.
            const auto r = step (61.8 + 0.3 * std::sin (2.0 * M_PI * 5.0 * t));
            if (t < 1.0)
                continue;
            lo = std::min (lo, r.outputNote);
            hi = std::max (hi, r.outputNote);
            sum += r.outputNote;
            ++count;
        }
        meanOut = sum / count;
        return hi - lo;
    };

    double mean = 0.0;
    // With keep at 0 the output is pinned to 62, so it swings by less than 0.001.
    EXPECT_LT (outputSwing (0.0f, mean), 1.0e-3f);
    EXPECT_NEAR (mean, 62.0, 1.0e-3);

    // The smoothed centre follows a 5 Hz vibrato only a little, so most of
    // the 0.6-semitone swing survives, around the target.
    const float swing = outputSwing (1.0f, mean);
    EXPECT_GT (swing, 0.45f);
    EXPECT_LT (swing, 0.6f);
    EXPECT_NEAR (mean, 62.0, 0.05);
}

struct ModeCase
{
    int mode;
    int key; // -1: no key held
    float correction;
    int target, display;
    float output;
    bool keysSetNote;
};

TEST_F (NoteTargeterTest, ModesWithAndWithoutKeys)
{
    using T = NoteTargeter;
    // The columns are mode, held key, strength, expected target, expected displayed target,
    // expected output and keysSetNote. In Midi mode with key 67 at 0.5, the output is 61.4 + 0.5 ×
    // (67 − 61.4) = 64.2. In Scale mode the held key is ignored.
    const ModeCase cases[] = {
        { T::modeAuto, -1, 1.0f, 62, 62, 62.0f, false },
        { T::modeAuto, 67, 0.0f, 67, 67, 67.0f, true }, // keys in Auto always correct fully
        { T::modeAuto, 67, 0.5f, 67, 67, 67.0f, true },
        { T::modeScale, 67, 1.0f, 62, 62, 62.0f, false },
        { T::modeScale, 67, 0.5f, 62, 62, 61.7f, false },
        { T::modeMidi, -1, 1.0f, -1, -1, 61.4f, false },
        { T::modeMidi, 67, 0.5f, 67, 67, 64.2f, true },
        { T::modeMidi, 67, 0.0f, 67, -1, 61.4f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << c.mode << " key " << c.key << " correction " << c.correction);
        targeter.reset();
        // press sets only one key, so any key left from the previous case is released here.
        std::fill (std::begin (noteHeld), std::end (noteHeld), false);
        if (c.key >= 0)
            press (c.key);
        settings.correctMode = c.mode;
        settings.correction = c.correction;
        const auto r = hold (61.4, 4);
        EXPECT_EQ (r.targetNote, c.target);
        EXPECT_EQ (r.displayTargetNote, c.display);
        EXPECT_NEAR (r.outputNote, c.output, 1.0e-4f);
        EXPECT_EQ (r.keysSetNote, c.keysSetNote);
        EXPECT_EQ (r.numHeldKeys, c.key >= 0 ? 1 : 0);
    }
}

TEST_F (NoteTargeterTest, MostRecentKeyLeadsAndThreeAreListed)
{
    settings.correctMode = NoteTargeter::modeMidi;
    // Pressed in the order 64, 60, 72, 67, so 67 is newest. The three newest are listed newest
    // first (67, 72, 60), and 64 appears only after 67 is released.
    for (int key : { 64, 60, 72, 67 })
        press (key);
    auto r = hold (61.4, 2);
    EXPECT_EQ (r.targetNote, 67);
    ASSERT_EQ (r.numHeldKeys, 3);
    EXPECT_EQ (r.heldKeyNotes[0], 67);
    EXPECT_EQ (r.heldKeyNotes[1], 72);
    EXPECT_EQ (r.heldKeyNotes[2], 60);

    release (67);
    r = step (61.4);
    EXPECT_EQ (r.targetNote, 72);
    EXPECT_EQ (r.heldKeyNotes[2], 64);

    // The note a key sounds (after scale lock) is the target, not the key.
    press (61, 60);
    EXPECT_EQ (step (61.4).targetNote, 60);
}

TEST_F (NoteTargeterTest, NoPitchLetsTheCorrectionDecay)
{
    const float start = hold (61.4, 4).correction;
    // A ratio of e^−1 after 0.25 s means the offset decays with a 250 ms time constant once pitch
    // is lost.
    const int quarterSecond = (int) (0.25 * kRate / 32); // 375 sub-blocks
    NoteTargeter::Result r;
    for (int i = 0; i < quarterSecond; ++i)
        r = step (0.0);
    EXPECT_FALSE (r.hasPitch);
    EXPECT_EQ (r.displayTargetNote, -1);
    EXPECT_EQ (r.targetNote, -1);
    EXPECT_FALSE (targeter.hadPitch);
    EXPECT_NEAR (r.correction / start, std::exp (-1.0), 1.0e-3);
}

TEST_F (NoteTargeterTest, NoteSwitchesLimitTheTargets)
{
    // Bit n is pitch class n counted from C. With C switched off, 60.2 goes to the nearest allowed
    // note, 62.
    settings.noteSwitches = (1 << 2) | (1 << 4); // D and E only
    EXPECT_EQ (hold (60.2, 2).targetNote, 62);

    targeter.reset();
    settings.noteSwitches = 0; // all off acts as all on
    EXPECT_EQ (hold (60.2, 2).targetNote, 60);
}

// Sub-blocks as the processor cuts them: on the 32-sample grid and again at
// fixed-seed pseudo-random "events" inside each grid cell.
class GridCutter
{
public:
    int next (std::int64_t clock)
    {
        // Samples to the next multiple of 32; for example, clock 336 gives 32 − 16 = 16.
        const int toGrid = 32 - (int) (clock % 32);
        // A linear congruential step gives a cut of 1 to 32 samples. One draw in three ends
        // exactly on the grid; otherwise the shorter of cut and toGrid is used, so no sub-block
        // crosses a grid line.
        state = state * 1664525u + 1013904223u;
        const int cut = 1 + (int) ((state >> 16) % 32);
        return (state >> 10) % 3 == 0 ? toGrid : std::min (toGrid, cut);
    }

private:
    // The fixed seed makes the cut pattern repeat on every run.
    std::uint32_t state = 99;
};

TEST_F (NoteTargeterTest, ToleranceHysteresisSwitchesOnlyOnTheGrid)
{
    for (float tolTime : { 20.0f, 0.0f, 7.3f })
    {
        SCOPED_TRACE (tolTime);
        targeter.reset();
        clock = 0;
        settings.tolTimeMs = tolTime;
        ASSERT_EQ (hold (60.0, 10).targetNote, 60);
        // Ten sub-blocks bring the clock to 320, and this 16-sample step moves it to 336,
        // mid-cell.
        step (60.0, 16); // the better note arrives mid-cell, at sample 336

        // 61.2 in C major: 62 is nearer than 60 by 40 cents, more than the 30 allowed.
        const std::int64_t onset = clock;
        const std::int64_t holdTime = (std::int64_t) (tolTime * 0.001 * kRate);
        // Onset plus hold time, rounded up to the grid. For 20 ms: 336 + 960 = 1296, which rounds
        // up to 1312. For 0 ms: 336 rounds up to 352.
        const std::int64_t firstAllowed = (onset + holdTime + 31) / 32 * 32;
        GridCutter cutter;
        std::int64_t switchedAt = -1;
        while (clock < onset + 4000)
        {
            const auto r = step (61.2, cutter.next (clock));
            // The clock is read after step has advanced it, so switchedAt is the end of the first
            // sub-block that reported 62.
            if (r.targetNote == 62 && switchedAt < 0)
                switchedAt = clock;
            if (switchedAt < 0)
            {
                ASSERT_EQ (r.targetNote, 60);
            }
        }
        EXPECT_EQ (switchedAt, firstAllowed);
        EXPECT_EQ (switchedAt % 32, 0);
    }
}

TEST_F (NoteTargeterTest, BetterByLessThanTheToleranceNeverSwitches)
{
    // 61.1 is 110 cents from 60 and 90 from 62, a gain of 20 cents, which is under the 30 allowed.
    hold (60.0, 10);
    // 61.1: 62 is nearer by only 20 cents.
    for (int i = 0; i < (int) (kRate / 32); ++i)
        ASSERT_EQ (step (61.1).targetNote, 60);
}

TEST_F (NoteTargeterTest, FallingBackRestartsTheHoldTime)
{
    hold (60.0, 10);
    // 20 sub-blocks of 32 samples give 640 samples.
    hold (61.2, 20); // 640 of the 960 samples needed
    // 60.9 favours 62 by only 20 cents, so the hold count starts over. Another 29 sub-blocks reach
    // 928 samples, and the 30th reaches 960 and switches.
    EXPECT_EQ (step (60.9).targetNote, 60);
    for (int i = 0; i < 29; ++i)
        ASSERT_EQ (step (61.2).targetNote, 60) << i;
    EXPECT_EQ (step (61.2).targetNote, 62);
}

// A target kept from before held keys or another mode took over must not
// hold the voice on an old note once the scale decides again.
TEST_F (NoteTargeterTest, ScaleTargetIsReseededAfterKeysOrModeTookOver)
{
    settings.correctMode = NoteTargeter::modeAuto;
    ASSERT_EQ (hold (60.0, 10).targetNote, 60);
    press (67);
    // In Auto mode, held key 67 overrides the scale choice.
    ASSERT_EQ (hold (64.2, 10).targetNote, 67);
    release (67);
    // After release the scale picks again from 64.2 and gives 64, not the 60 held from before.
    // With full strength and zero retune the output is exactly 64.
    auto r = step (64.2);
    EXPECT_EQ (r.targetNote, 64);
    EXPECT_EQ (r.outputNote, 64.0f);

    targeter.reset();
    settings.correctMode = NoteTargeter::modeScale;
    ASSERT_EQ (hold (60.0, 10).targetNote, 60);
    settings.correctMode = NoteTargeter::modeMidi;
    // Midi mode with no key held gives no target.
    ASSERT_EQ (hold (64.2, 10).targetNote, -1);
    settings.correctMode = NoteTargeter::modeScale;
    EXPECT_EQ (step (64.2).targetNote, 64);
}

// A held target that the scale, its root or the note switches no longer allow
// is dropped at the next sub-block, whatever the tolerance says.
TEST_F (NoteTargeterTest, TargetLeavesANoteTheScaleNoLongerAllows)
{
    // The tolerance is so wide that only the allowed-note rule can move the target here.
    settings.tolCents = 200.0f;
    settings.tolTimeMs = 500.0f;
    struct Change
    {
        const char* name;
        int fromScale, fromRoot, fromSwitches;
        int toScale, toRoot, toSwitches;
        double sung;
        int before, after;
    };
    // 4095 turns all twelve note switches on. In the first case 61.0 is equally far from 60 and
    // 62, and the expected result is 60. In the second, 61.1 is nearer 62, at 90 cents against
    // 110.
    const Change changes[] = {
        { "Chromatic to C Major on C#", 0, 0, 4095, 1, 0, 4095, 61.0, 61, 60 },
        { "D Major to C Major on C#", 1, 2, 4095, 1, 0, 4095, 61.1, 61, 62 },
        { "C# switched off", 0, 0, 4095, 0, 0, 4095 & ~(1 << 1), 61.2, 61, 62 },
        { "C Major to A Minor keeps E", 1, 0, 4095, 2, 9, 4095, 64.3, 64, 64 },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        targeter.reset();
        settings.scale = c.fromScale;
        settings.rootNote = c.fromRoot;
        settings.noteSwitches = c.fromSwitches;
        ASSERT_EQ (hold (c.sung, 20).targetNote, c.before);
        settings.scale = c.toScale;
        settings.rootNote = c.toRoot;
        settings.noteSwitches = c.toSwitches;
        const auto r = step (c.sung);
        EXPECT_EQ (r.targetNote, c.after);
        EXPECT_NEAR (r.outputNote, (float) c.after, 1.0e-4f);
    }
}

TEST_F (NoteTargeterTest, ResetStartsAfresh)
{
    settings.retuneMs = 50.0f;
    const auto first = hold (61.4, 7);
    targeter.reset();
    // reset clears the state fields these tests read.
    EXPECT_EQ (targeter.heldTarget, -1);
    EXPECT_EQ (targeter.holdSamples, 0);
    EXPECT_FALSE (targeter.hadPitch);
    EXPECT_EQ (targeter.correctionOffset, 0.0f);
    // The clock is rewound so the second run repeats the first exactly, and the correction must
    // match bit for bit.
    clock = 0;
    const auto again = hold (61.4, 7);
    EXPECT_EQ (again.correction, first.correction);
}

} // namespace kestralum
