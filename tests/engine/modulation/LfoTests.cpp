/*
 * Tests the lfoWaveform shape function at fixed phases, the kLfoDestinations table, and LfoBank at
 * 48 kHz. Each bank test configures slots with setSlot, optionally sets a host tempo and an input
 * level, then steps the bank with advance in sub-blocks. It then reads each slot's phase, value or
 * held sample, the per-destination offset, or a modulated parameter value. Synced slots follow the
 * host position while playing and the tempo rate while stopped.
 */
#include "engine/modulation/LfoBank.h"
#include "engine/modulation/LfoDestinations.h"
#include "engine/modulation/LfoWaveform.h"
#include "engine/ParameterLayout.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace kestralum
{
namespace
{
constexpr double fs = 48000.0;
// 32 samples at 48 kHz gives 1500 sub-blocks per second.
constexpr int subBlock = 32;

// "outGain": -24..12 dB, step 0.1, default 0.
std::unique_ptr<juce::AudioParameterFloat> makeOutGain()
{
    // Full-depth modulation must land exactly on the range ends, -24 and 12.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "outGain", 1 }, "Output Level",
                                                        juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f), 0.0f);
}

// Counts cycles as phase decreases between sub-blocks, which holds while a cycle is longer than
// one sub-block; at 16 Hz the phase moves about 0.011 per block.
int countWraps (LfoBank& bank, int slot, int numSubBlocks)
{
    int wraps = 0;
    double previous = bank.getSlot (slot).phase;
    for (int b = 0; b < numSubBlocks; ++b)
    {
        bank.advance (subBlock);
        const double phase = bank.getSlot (slot).phase;
        if (phase < previous)
            ++wraps;
        previous = phase;
    }
    return wraps;
}
} // namespace

TEST (LfoWaveform, ShapesAtKeyPhases)
{
    // Shape 0 peaks at phase 0.25, shape 1 runs from -1 at 0 to 1 at 0.5, shape 2 is 2·phase − 1,
    // and shape 3 is 1 below 0.5 and −1 from 0.5 on.
    EXPECT_NEAR (lfoWaveform (0, 0.25, 0.0f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ (lfoWaveform (1, 0.0, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ (lfoWaveform (1, 0.5, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (lfoWaveform (2, 0.75, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ (lfoWaveform (3, 0.49, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (lfoWaveform (3, 0.5, 0.0f), -1.0f);
    // Shape 4 returns its third argument unchanged; shape 5 is 1 at 0.2 and 0 at 0.7.
    EXPECT_FLOAT_EQ (lfoWaveform (4, 0.3, -0.7f), -0.7f);
    EXPECT_FLOAT_EQ (lfoWaveform (5, 0.2, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (lfoWaveform (5, 0.7, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (lfoWaveform (6, 0.2, 0.5f), 0.0f);
}

TEST (LfoDestinations, TableMatchesTheDestinationChoices)
{
    EXPECT_EQ (kLfoDestinations[0].parameterId, nullptr);
    EXPECT_STREQ (kLfoDestinations[1].parameterId, "pitchShift");
    EXPECT_STREQ (kLfoDestinations[13].name, "Filter Cutoff");
    EXPECT_STREQ (kLfoDestinations[13].parameterId, "cutoff");
    EXPECT_STREQ (kLfoDestinations[19].parameterId, "outGain");
    EXPECT_STREQ (kLfoDestinations[27].name, "Vocoder Band Width");
    EXPECT_STREQ (kLfoDestinations[27].parameterId, "vocBandWidth");
    std::set<std::string> ids;
    // Building a std::string from each id needs every entry from 1 on to have one, and the set
    // must end up with 27 distinct ids.
    for (int d = 1; d < kNumLfoDestinations; ++d)
        ids.insert (kLfoDestinations[(size_t) d].parameterId);
    EXPECT_EQ (ids.size(), 27u);
}

TEST (LfoBank, AmountZeroOrNoDestinationLeavesValuesUntouched)
{
    auto outGain = makeOutGain();
    // Destination 13 is never targeted here, so this cutoff at 6000 must read unchanged as well.
    juce::AudioParameterFloat cutoff (juce::ParameterID { "cutoff", 1 }, "Filter Cutoff",
                                      juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 6000.0f);
    *outGain = -7.3f;

    // Two ways of having no effect: destination 19 at amount 0, and destination 0 at full amount.
    for (const auto& [destination, amount] : { std::pair { 19, 0.0f }, std::pair { 0, 1.0f } })
    {
        LfoBank bank;
        bank.prepare (fs);
        bank.setSlot (0, 3, 5.0f, false, 1.0f, 1.0f, destination, amount);
        for (int b = 0; b < 500; ++b)
        {
            bank.advance (subBlock);
            ASSERT_EQ (bank.getOffset (19), 0.0f);
            ASSERT_NEAR (bank.modulatedValue (*outGain, 19), -7.3f, 1e-4f);
            ASSERT_NEAR (bank.modulatedValue (cutoff, 13), 6000.0f, 0.05f);
        }
    }
}

TEST (LfoBank, SquareAtFullDepthTogglesOutputLevelBetweenRangeEnds)
{
    auto outGain = makeOutGain();
    for (float amount : { 1.0f, -1.0f })
    {
        LfoBank bank;
        bank.prepare (fs);
        bank.setSlot (0, 3, 2.0f, false, 1.0f, 1.0f, 19, amount);
        // A positive amount puts the top of the range in the first half-cycle, where shape 3 is 1;
        // a negative amount swaps the ends.
        const float high = amount > 0.0f ? 12.0f : -24.0f;
        const float low = amount > 0.0f ? -24.0f : 12.0f;
        int atTop = 0, atBottom = 0, elsewhere = 0;
        for (int b = 0; b < (int) fs * 2 / subBlock; ++b)
        {
            bank.advance (subBlock);
            const float db = bank.modulatedValue (*outGain, 19);
            const double phase = bank.getSlot (0).phase;
            // These windows stay clear of the edges at phases 0 and 0.5, where the transitions
            // run.
            if (phase > 0.1 && phase < 0.45)
            {
                ASSERT_EQ (db, high) << phase;
            }
            if (phase > 0.6 && phase < 0.95)
            {
                ASSERT_EQ (db, low) << phase;
            }
            if (db == 12.0f)
                ++atTop;
            else if (db == -24.0f)
                ++atBottom;
            else
                ++elsewhere;
        }
        // Both levels are held for almost every sub-block; only the 6 ms edges lie between.
        EXPECT_GT (atTop, 1300) << amount;
        EXPECT_GT (atBottom, 1300) << amount;
        // Each 6 ms edge spans 288 samples, or nine sub-blocks; the eight edges in four cycles
        // give about 72 sub-blocks between the ends.
        EXPECT_LT (elsewhere, 150) << amount;
    }
}

TEST (LfoBank, SyncedThirtySecondAt120BpmRunsAt16Hz)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setTempo (120.0, -1.0, false);
    // At 120 BPM (2 beats/s), a thirty-second note of 1/8 beat gives 16 Hz.
    const float thirtySecond = divisionToBeats (0);
    bank.setSlot (0, 0, 0.5f, true, thirtySecond, 1.0f, 0, 0.0f);
    bank.setSlot (1, 0, 0.5f, false, thirtySecond, 1.0f, 0, 0.0f);
    // 15000 sub-blocks is 10 s: 160 cycles at 16 Hz and 5 at the unsynced 0.5 Hz.
    const int numSubBlocks = (int) fs * 10 / subBlock;
    EXPECT_NEAR (countWraps (bank, 0, numSubBlocks), 160, 1);

    // Without a host tempo the synced rate assumes 120 BPM; the unsynced one keeps its own rate.
    LfoBank other;
    other.prepare (fs);
    other.setTempo (std::numeric_limits<double>::quiet_NaN(), -1.0, false);
    other.setSlot (0, 0, 0.5f, true, thirtySecond, 1.0f, 0, 0.0f);
    other.setSlot (1, 0, 0.5f, false, thirtySecond, 1.0f, 0, 0.0f);
    EXPECT_NEAR (countWraps (other, 0, numSubBlocks), 160, 1);
    EXPECT_NEAR (countWraps (other, 1, numSubBlocks), 5, 1);
}

TEST (LfoBank, PhaseLocksToHostPositionWhilePlaying)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setSlot (0, 2, 7.0f, true, 1.5f, 1.0f, 0, 0.0f);
    for (int b = 0; b < 37; ++b) // leave a free-running phase behind
        bank.advance (subBlock);

    const double startPpq = 10.2;
    bank.setTempo (90.0, startPpq, true);
    for (int b = 0; b < 300; ++b)
    {
        // At 90 BPM, each sub-block moves the host 32 / 48000 × 1.5 = 0.001 beats.
        const double ppq = startPpq + b * subBlock / fs * 90.0 / 60.0;
        bank.advance (subBlock);
        // After an advance, the phase is the host position at the start of that sub-block divided
        // by 1.5 beats, then wrapped. Block 0 gives 10.2 / 1.5 = 6.8, so phase 0.8 and value 0.6.
        const double expected = std::fmod (ppq / 1.5, 1.0);
        ASSERT_NEAR (bank.getSlot (0).phase, expected, 1e-9) << b;
        ASSERT_NEAR (bank.getSlot (0).value, (float) (2.0 * expected - 1.0), 1e-6f) << b;
    }

    // Stopped, the LFO runs on at the tempo rate from where it was.
    bank.setTempo (90.0, 20.0, false);
    const double before = bank.getSlot (0).phase;
    bank.advance (subBlock);
    // 1.5 beats/s over 1.5 beats per cycle is 1 Hz, so one sub-block steps 32 / 48000 ≈ 0.00067;
    // the new position of 20 plays no part while stopped.
    const double step = subBlock * (90.0 / 60.0 / 1.5) / fs;
    EXPECT_NEAR (bank.getSlot (0).phase, std::fmod (before + step, 1.0), 1e-9);
}

TEST (LfoBank, SampleAndHoldTakesOneValuePerCycleAlsoWhenHostJumpsBack)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setSlot (0, 4, 1.0f, true, 1.0f, 1.0f, 0, 0.0f);
    double ppq = 0.0;
    int cycles = 0, changes = 0;
    float held = bank.getSlot (0).held;
    std::set<float> values;
    for (int b = 0; b < 3000; ++b)
    {
        // Every 500th sub-block the position moves back 0.3 beats, six times in all.
        if (b % 500 == 499)
            ppq -= 0.3; // the host loops back
        const double previousPhase = bank.getSlot (0).phase;
        bank.setTempo (120.0, ppq, true);
        bank.advance (subBlock);
        // At 2 beats/s, each sub-block advances 32 / 48000 × 2 ≈ 0.00133 beats.
        ppq += subBlock / fs * 2.0;
        const auto& slot = bank.getSlot (0);
        if (slot.phase < previousPhase)
            ++cycles;
        if (slot.held != held)
            ++changes, held = slot.held;
        EXPECT_GE (slot.held, -1.0f);
        EXPECT_LE (slot.held, 1.0f);
        values.insert (slot.held);
    }
    EXPECT_GT (cycles, 6);
    // Every phase decrease, whether a wrap or a loop-back, must bring exactly one new held value,
    // and no other sub-block may change it.
    EXPECT_EQ (changes, cycles);
    EXPECT_EQ ((int) values.size(), cycles + 1); // distinct values, plus the initial 0
}

TEST (LfoBank, VoiceEnvelopeFollowsThreeTimesInputLevel)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setSlot (1, 6, 1.0f, false, 1.0f, 1.0f, 4, 0.5f);
    bank.setInputLevel (0.1f);
    bank.advance (subBlock);
    // The value is three times the input level, 3 × 0.1 = 0.3, and the offset is 0.3 × 1 × 0.5 =
    // 0.15.
    EXPECT_FLOAT_EQ (bank.getSlot (1).value, 0.3f);
    EXPECT_FLOAT_EQ (bank.getOffset (4), 0.15f);
    bank.setInputLevel (2.0f);
    bank.advance (subBlock);
    // 3 × 2 = 6 is held at 1.
    EXPECT_FLOAT_EQ (bank.getSlot (1).value, 1.0f);
}

TEST (LfoBank, BothLfosOnOneDestinationAdd)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setInputLevel (1.0f);
    bank.setSlot (0, 6, 1.0f, false, 1.0f, 0.5f, 7, 0.4f);
    bank.setSlot (1, 6, 1.0f, false, 1.0f, 1.0f, 7, -0.1f);
    bank.advance (subBlock);
    // Both slots read 1. Slot 0 adds 1 × 0.5 × 0.4 = 0.2 and slot 1 adds 1 × 1 × −0.1, so the
    // sixth setSlot argument scales a slot's contribution.
    EXPECT_NEAR (bank.getOffset (7), 0.2f - 0.1f, 1e-6f);
}

TEST (LfoBank, NonFiniteInputsGiveFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto outGain = makeOutGain();
    for (int shape = 0; shape <= 6; ++shape)
    {
        LfoBank bank;
        bank.prepare (fs);
        // An infinite tempo and a NaN position while playing, on top of NaN and infinite slot
        // arguments, for every shape 0 to 6.
        bank.setTempo (std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), true);
        bank.setSlot (0, shape, nan, false, 1.0f, nan, 19, nan);
        bank.setSlot (1, shape, 3.0f, true, nan, 1.0f, 19, inf);
        bank.setInputLevel (nan);
        for (int b = 0; b < 200; ++b)
        {
            bank.advance (subBlock);
            for (int s = 0; s < 2; ++s)
            {
                const auto& slot = bank.getSlot (s);
                ASSERT_TRUE (std::isfinite (slot.value)) << shape;
                ASSERT_TRUE (slot.phase >= 0.0 && slot.phase < 1.0) << shape;
            }
            ASSERT_TRUE (std::isfinite (bank.getOffset (19))) << shape;
            ASSERT_TRUE (std::isfinite (bank.modulatedValue (*outGain, 19))) << shape;
        }
    }
}

TEST (LfoBank, AdvanceAllocatesNothing)
{
    LfoBank bank;
    bank.prepare (fs);
    bank.setSlot (0, 4, 3.0f, true, 0.25f, 1.0f, 13, 1.0f);
    bank.setSlot (1, 0, 3.0f, false, 0.25f, 1.0f, 13, 1.0f);
    bank.setTempo (128.0, 4.0, true);
    // Created after setup, so only advance is counted.
    test::AllocationCounter counter;
    for (int b = 0; b < 1000; ++b)
        bank.advance (1 + b % 32);
    EXPECT_EQ (counter.count(), 0);
}

} // namespace kestralum
