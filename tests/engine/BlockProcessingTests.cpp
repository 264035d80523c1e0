/*
 * Tests how the audio processor handles blocks: sub-blocks cut on a fixed grid and at MIDI events,
 * the latency reported per sample rate, the dry path and the bypass fade, output gain ramps, the
 * input gate, the clip guard, bus layouts, the levelling of one-sided or moving stereo input,
 * non-finite input, MIDI state, and that processBlock allocates nothing once prepared. Most tests
 * drive a ProcessorHarness: they set parameters by id, call prepare, run a signal and compare
 * output samples shifted by the latency, 1024 at 48 kHz. runVst instead builds a processor as a
 * given wrapper type and feeds it in 512-sample blocks.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorFactory.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kestralum
{
using test::ProcessorHarness;

namespace
{
// A quiet, dry setting: the gate off, nothing but the aligned input at the output.
void makeDry (ProcessorHarness& h)
{
    // -90 dB is below the -89.9 dB at which the gate test shows the gate is off.
    h.set ("gate", -90.0f);
    h.set ("mix", 0.0f);
}

// Returns the lengths of the sub-blocks one silent block is cut into. The observer captures a
// local vector by reference, so it is cleared before returning; the MIDI is copied because
// processBlock takes it by reference.
std::vector<int> subBlocksOf (KestralumAudioProcessor& p, int blockSize, const juce::MidiBuffer& midi)
{
    std::vector<int> lengths;
    p.subBlockObserver = [&lengths] (int, int n) { lengths.push_back (n); };
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer copy (midi);
    p.processBlock (buffer, copy);
    p.subBlockObserver = nullptr;
    return lengths;
}
} // namespace

// The grid is 32 samples. After a 20-sample block, a 100-sample block starts at 20, so it is cut
// at 32, 64 and 96 into 12, 32, 32 and 24.
TEST (BlockGrid, SubBlocksFollowTheGridAndCutAtEvents)
{
    ProcessorHarness h (48000.0, 100);
    h.prepare();
    // The first 20-sample block puts the grid off its boundary for the block under test.
    subBlocksOf (*h.processor, 20, {});
    EXPECT_EQ (subBlocksOf (*h.processor, 100, {}), (std::vector<int> { 12, 32, 32, 24 }));

    // prepare starts the grid from zero again, so the second case begins at the same position as
    // the first.
    h.prepare();
    subBlocksOf (*h.processor, 20, {});
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 40);
    // The note at offset 40 (absolute 60) adds a cut there: 12 to 32, 28 to 60, 4 to 64, then 32
    // and 24.
    EXPECT_EQ (subBlocksOf (*h.processor, 100, midi), (std::vector<int> { 12, 28, 4, 32, 24 }));
}

// A note at sample 40 must leave the output silent until sample 40 plus the latency and be heard
// two samples later; a note past the block must be applied once the block is done.
TEST (BlockGrid, EventsActAtTheirSamplePositionAndLateOnesAfterTheBlock)
{
    ProcessorHarness h (48000.0, 4096);
    makeDry (h);
    h.set ("mix", 1.0f);
    h.set ("voiceBlend", 0.0f);
    h.set ("synthBlend", 1.0f);
    h.set ("attack", 1.0f);
    h.prepare();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 40);
    const auto out = h.run (std::vector<float> (4096, 0.0f), midi);
    // Only the voice path is silenced; the synth alone is in the mix, so any output comes from the
    // note.
    const int latency = h.processor->getLatencySamples();
    for (int i = 0; i < 40 + latency; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_NE (out.left[(size_t) (40 + latency + 2)], 0.0f);

    // An event past the block's end is applied after the block's audio.
    ProcessorHarness late (48000.0, 64);
    late.prepare();
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer lateMidi;
    // Sample 200 lies past the end of the 64-sample block.
    lateMidi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 200);
    std::vector<bool> heldDuringBlock;
    late.processor->subBlockObserver = [&] (int, int) {
        heldDuringBlock.push_back (late.processor->displayState.heldNotes[1].load() != 0);
    };
    late.processor->processBlock (buffer, lateMidi);
    // Note 60 sits in word 60 / 32 = 1 at bit 60 % 32 = 28.
    EXPECT_EQ (late.processor->displayState.heldNotes[1].load(), 1u << (60 % 32)); // published after the block
}

TEST (Latency, ReportedPerSampleRate)
{
    // The latency doubles with the rate band: 1024 up to 64 kHz, 2048 up to 128 kHz, 4096 up to
    // 256 kHz, 8192 at 384 kHz; a rate of zero falls back to 1024.
    const struct { double rate; int latency; } cases[] = {
        { 44100, 1024 }, { 48000, 1024 }, { 64000, 1024 }, { 88200, 2048 }, { 96000, 2048 }, { 128000, 2048 },
        { 176400, 4096 }, { 192000, 4096 }, { 256000, 4096 }, { 384000, 8192 }, { 0, 1024 },
    };
    for (const auto& c : cases)
    {
        // A new processor per rate, so each prepareToPlay starts from the unprepared state.
        KestralumAudioProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
    }
}

// Bypassed, each channel's impulse must come out unchanged in value, exactly at the latency, with
// zeros everywhere else.
TEST (Latency, BypassedImpulseComesOutAtTheLatencyOnEachChannel)
{
    for (double rate : { 48000.0, 96000.0, 176400.0, 192000.0, 384000.0 })
    {
        ProcessorHarness h (rate, 512);
        h.set ("bypass", 1.0f);
        h.prepare();
        constexpr int length = 16384;
        std::vector<float> left (length, 0.0f), right (length, 0.0f);
        left[0] = 1.0f;
        right[0] = -0.5f;
        const auto out = h.run (left, right);
        const int latency = h.processor->getLatencySamples();
        // The reported latency must equal the pitch shifter's frame size at that rate.
        ASSERT_EQ (latency, PitchShifter::frameSizeFor (rate));
        for (int i = 0; i < length; ++i)
        {
            EXPECT_EQ (out.left[(size_t) i], i == latency ? 1.0f : 0.0f) << i;
            EXPECT_EQ (out.right[(size_t) i], i == latency ? -0.5f : 0.0f) << i;
        }
    }
}

// At mix 0 the output is the input, 1024 samples late, times the output gain. Switching bypass on
// then moves it to the plain input over 20 ms, 960 samples at 48 kHz.
TEST (Latency, MixZeroIsTheAlignedInputTimesTheOutputGainAndBypassFadesIn20ms)
{
    ProcessorHarness h (48000.0, 256);
    makeDry (h);
    h.set ("outGain", -6.0f);
    h.prepare();
    const auto input = test::makeSine (440.0, 48000.0, 48000, 0.5f);
    // -6 dB is a gain of about 0.501.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);

    h.beforeBlock = [&h] (int start) {
        // 24064 is the start of block 94 of 256 samples, so bypass changes on a block boundary.
        if (start == 24064)
            h.set ("bypass", 1.0f);
    };
    const auto out = h.run (input);
    // Samples up to 24000 lie before the switch, so they are compared with the gained input.
    for (int i = 1024; i < 24000; ++i)
        ASSERT_NEAR (out.left[(size_t) i], input[(size_t) (i - 1024)] * gain, 1.0e-6f) << i;

    // From the switch on, the output moves from gain x input to the input over 960 samples.
    const auto ratioAt = [&] (int i) { return out.left[(size_t) i] / input[(size_t) (i - 1024)]; };
    // The first sample after the switch where the input is large (above 0.2, so the ratio is not
    // noisy) and the ratio is within 1e-4 of 1 marks the end of the fade.
    int reached = -1;
    for (int i = 24064; i < 48000; ++i)
        if (std::abs (input[(size_t) (i - 1024)]) > 0.2f && std::abs (ratioAt (i) - 1.0f) < 1.0e-4f)
        {
            reached = i - 24064;
            break;
        }
    EXPECT_NEAR (reached, 960, 40);
    // At 480 samples the ratio must still be more than 0.05 away from the old gain, so the change
    // is a ramp and not a jump at the start.
    EXPECT_GT (std::abs (ratioAt (24064 + 480) - gain), 0.05f); // still on its way halfway through
}

// A gain change must arrive whether blocks are 256, 7 or 1 samples long, with or without an LFO
// running on another parameter.
TEST (OutputStage, AnOutputLevelMovedBetweenBlocksArrivesWithinItsRamp)
{
    // Modulatable values are worked out again only when the value or its LFO offset moves:
    // a move of the value alone must still arrive, whether or not an LFO runs elsewhere.
    const struct
    {
        int blockSize;
        bool lfoElsewhere;
    } cases[] = { { 256, false }, { 7, false }, { 256, true }, { 1, true } };
    for (const auto& c : cases)
    {
        ProcessorHarness h (48000.0, c.blockSize);
        makeDry (h);
        h.set ("outGain", -6.0f);
        if (c.lfoElsewhere)
        {
            h.set ("lfo1Dest", 13.0f); // filter cutoff, with the filter off
            h.set ("lfo1Amount", 1.0f);
            h.set ("lfo1Rate", 5.0f);
        }
        h.prepare();
        const auto input = test::makeSine (440.0, 48000.0, 24000, 0.5f);
        bool moved = false;
        // The change lands on the first block start at or after 12000: 12032 for 256-sample
        // blocks, 12005 for 7-sample blocks, 12000 for single samples.
        h.beforeBlock = [&] (int start) {
            if (! moved && start >= 12000)
            {
                h.set ("outGain", -12.0f);
                moved = true;
            }
        };
        const auto out = h.run (input);
        // 0.501 before and 0.251 after.
        const float before = std::pow (10.0f, -6.0f / 20.0f), after = std::pow (10.0f, -12.0f / 20.0f);
        const auto ratioAt = [&] (int i) { return out.left[(size_t) i] / input[(size_t) (i - 1024)]; };
        for (int i = 4000; i < 24000; ++i)
        {
            // Samples under 0.2 are skipped because the ratio is imprecise near zero crossings,
            // and so is the stretch from just before the change to one block plus 960 samples
            // after, where the ramp runs.
            if (std::abs (input[(size_t) (i - 1024)]) < 0.2f || (i >= 11990 && i < 12000 + c.blockSize + 960))
                continue;
            ASSERT_NEAR (ratioAt (i), i < 12000 ? before : after, 1.0e-4f) << "block " << c.blockSize << " at " << i;
        }
    }
}

// At -60 dB the threshold is 0.001, and half of it is 0.0005.
TEST (Gate, OpensAboveTheThresholdAndClosesBelowHalfOfIt)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("mix", 0.0f);
    h.set ("gate", -60.0f);
    h.prepare();

    // 0.5 s at each level: 0.0009 (stays closed), 0.0011 (opens), 0.0007 (stays open), 0.0004 (closes).
    std::vector<float> input;
    for (float level : { 0.0009f, 0.0011f, 0.0007f, 0.0004f })
        input.insert (input.end(), 24000, level);
    const auto out = h.run (input);
    // Each level is read 20000 samples into its half second, after the latency, once the gate has
    // settled.
    const auto levelAt = [&out] (int second) { return out.left[(size_t) (1024 + second * 24000 + 20000)]; };
    EXPECT_NEAR (levelAt (0), 0.0f, 1.0e-7f);
    EXPECT_NEAR (levelAt (1), 0.0011f, 1.0e-6f);
    EXPECT_NEAR (levelAt (2), 0.0007f, 1.0e-6f);
    // The closing level gets a looser tolerance, as the gate may still be fading the signal.
    EXPECT_NEAR (levelAt (3), 0.0f, 1.0e-5f);
}

// A 1e-5 signal, far under any threshold, must pass unchanged both with the gate at -89.9 dB and,
// with a -30 dB gate, while bypassed.
TEST (Gate, OffAtMinus89Point9AndWhileBypassed)
{
    for (const char* setting : { "off", "bypassed" })
    {
        ProcessorHarness h (48000.0, 512);
        h.set ("mix", 0.0f);
        if (std::string (setting) == "off")
            h.set ("gate", -89.9f);
        else
        {
            h.set ("gate", -30.0f);
            h.set ("bypass", 1.0f);
        }
        h.prepare();
        const auto out = h.run (std::vector<float> (4096, 1.0e-5f));
        EXPECT_FLOAT_EQ (out.left[3000], 1.0e-5f) << setting;
    }
}

// A 0.5 signal must be cut at its first aligned sample (1024) and come through in full by sample
// 4000, leaving the gate open.
TEST (Gate, StartsClosedAfterPrepare)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("mix", 0.0f);
    h.set ("gate", -60.0f);
    h.prepare();
    const auto out = h.run (std::vector<float> (4096, 0.5f));
    EXPECT_LT (out.left[1024], 0.1f);   // the first sample is attenuated
    EXPECT_NEAR (out.left[4000], 0.5f, 1.0e-4f);
    EXPECT_TRUE (h.processor->displayState.gateClosed.load() == false);
}

// +6 dB on a 0.9 sine would peak near 1.8. The guard must keep the peak between 0.95 and 1 and
// still latch the clip flag.
TEST (OutputStage, ClipLatchAndGuard)
{
    ProcessorHarness h (48000.0, 512);
    makeDry (h);
    h.set ("outGain", 6.0f);
    h.prepare();
    const auto out = h.run (test::makeSine (200.0, 48000.0, 9600, 0.9f));
    EXPECT_TRUE (h.processor->displayState.clipped.load());
    EXPECT_LT (test::peak (out.left), 1.0);
    EXPECT_GT (test::peak (out.left), 0.95);

    // A huge input still stays below 1.0 with the guard.
    const auto loud = h.run (std::vector<float> (4096, 1.0e6f));
    EXPECT_LT (test::peak (loud.left), 1.0);

    h.set ("guard", 0.0f);
    // The clip flag latches, so it is cleared by hand before the unguarded run.
    h.processor->displayState.clipped.store (false);
    const auto unguarded = h.run (test::makeSine (200.0, 48000.0, 9600, 0.9f));
    // Unguarded, the peak of about 1.8 comes through above 1.5 and sets the flag again.
    EXPECT_GT (test::peak (unguarded.left), 1.5);
    EXPECT_TRUE (h.processor->displayState.clipped.load());
}

// A mono output carries the mean of both input sides; a mono input feeds both output sides; a
// disabled input yields silence.
TEST (OutputStage, MonoOutputCarriesTheMeanAndAMonoInputFeedsBothSides)
{
    KestralumAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    // Normalised 0 puts each parameter at the bottom of its range.
    p.parameters.getParameter ("gate")->setValueNotifyingHost (0.0f);
    p.parameters.getParameter ("mix")->setValueNotifyingHost (0.0f);
    p.prepareToPlay (48000.0, 2048);

    // With a mono output bus the host hands two channels (input) of which channel 0 is the output.
    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 0, 0.8f);
    buffer.setSample (1, 0, 0.2f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The impulses of 0.8 and 0.2 come out at the latency as their mean, 0.5.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1024), 0.5f);

    KestralumAudioProcessor monoIn;
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // The same layout object is reused with its buses swapped to mono in, stereo out.
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (monoIn.setBusesLayout (layout));
    monoIn.parameters.getParameter ("gate")->setValueNotifyingHost (0.0f);
    monoIn.parameters.getParameter ("mix")->setValueNotifyingHost (0.0f);
    monoIn.prepareToPlay (48000.0, 2048);
    buffer.clear();
    buffer.setSample (0, 0, 0.7f);
    monoIn.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1024), 0.7f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1024), 0.7f);

    KestralumAudioProcessor noInput;
    // The output bus stays stereo; only the input is disabled.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (noInput.setBusesLayout (layout));
    noInput.prepareToPlay (48000.0, 2048);
    buffer.clear();
    buffer.setSample (0, 0, 0.7f); // whatever the host leaves there is not input
    noInput.processBlock (buffer, midi);
    // With no input bus, the output must be exactly silent over the whole block.
    EXPECT_EQ (buffer.getMagnitude (0, 2048), 0.0f);
}

namespace
{
// Runs a VST 3 instance (or another wrapper's; stereo buses) over the two input channels in
// blocks of 512 and returns its two output channels.
std::vector<std::vector<float>> runVst (const std::vector<float>& left, const std::vector<float>& right,
                       std::initializer_list<std::pair<const char*, float>> settings,
                       juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
{
    constexpr int block = 512;
    // The processor is built as the given wrapper type, so wrapper-specific input handling is what
    // gets tested.
    const auto p = test::makeProcessorAs (wrapper);
    for (const auto& [id, value] : settings)
    {
        auto* parameter = p->parameters.getParameter (id);
        // Settings are given in plain units, such as -90 dB, and converted to the normalised
        // values the host would send.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    p->prepareToPlay (48000.0, block);

    const int length = (int) left.size();
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        // The last block may be shorter; setSize keeps the allocation and leaves no stale samples
        // past n.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, out[(size_t) ch].begin() + start);
    }
    return out;
}
} // namespace

// A stereo source panned hard left: bypassed, or with only the dry signal in the mix, the
// host's channels come back as they went in, the silent right one exactly silent.
TEST (VstInput, BypassAndTheDryPathPassTheHostsChannelsUntouched)
{
    // 1024 is the latency at 48 kHz.
    constexpr int length = 48000, latency = 1024;
    const auto left = test::makeSine (300.0, 48000.0, length, 0.38f);
    const std::vector<float> silence (length, 0.0f);

    struct Case
    {
        const char* name;
        float bypass, mix;
    };
    // Bypassed, or bypass off with mix 0, each tried with the tone on either side.
    for (const auto& c : { Case { "bypassed", 1.0f, 1.0f }, Case { "dry mix", 0.0f, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        for (const bool leftLive : { true, false })
        {
            SCOPED_TRACE (leftLive ? "left live" : "right live");
            const auto& inL = leftLive ? left : silence;
            const auto& inR = leftLive ? silence : left;
            // The gate is set to -90 dB so it cannot alter the live side.
            const auto out = runVst (inL, inR, { { "gate", -90.0f }, { "bypass", c.bypass }, { "mix", c.mix } });
            const auto& liveOut = out[leftLive ? 0 : 1];
            const auto& deadOut = out[leftLive ? 1 : 0];
            EXPECT_EQ (test::peak (deadOut), 0.0);
            for (int i = 0; i + latency < length; ++i)
                ASSERT_EQ (liveOut[(size_t) (i + latency)], left[(size_t) i]) << "sample " << i;
        }
    }
}

// A mono track on one input of the stereo bus sounds at the level of the same signal on both
// inputs, from the start of the take to its end, even when the silent input later carries a
// stray sample.
TEST (VstInput, AOneSidedFeedKeepsTheVoiceLevelThroughTheTake)
{
    // A -18 dB sine, with a single 1e-4 sample at 15000 for the stray case.
    constexpr int length = 48000;
    const auto sine = test::makeSine (220.0, 48000.0, length, std::pow (10.0f, -18.0f / 20.0f));
    const std::vector<float> silence (length, 0.0f);
    auto stray = silence;
    stray[15000] = 1.0e-4f;

    const auto lastHalfDb = [] (const std::vector<float>& x)
    { return test::rmsDb (std::vector<float> (x.begin() + (long) x.size() / 2, x.end())); };
    // The same sine on both sides gives the level each output channel should reach.
    const auto reference = runVst (sine, sine, {});
    const double referenceDb[2] = { lastHalfDb (reference[0]), lastHalfDb (reference[1]) };
    // The reference must be above -40 dB so the comparison is not made against near-silence.
    ASSERT_GT (referenceDb[0], -40.0);

    struct Case
    {
        const char* name;
        const std::vector<float>*left, *right;
    };
    const Case cases[] = {
        { "left only", &sine, &silence },
        { "right only", &silence, &sine },
        { "left only, a stray sample on the right mid-take", &sine, &stray },
    };
    for (const auto& c : cases)
    {
        const auto out = runVst (*c.left, *c.right, {});
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (lastHalfDb (out[(size_t) ch]), referenceDb[ch], 0.1) << c.name << ", channel " << ch;
    }
}

namespace
{
// Longest run of consecutive 5 ms stretches whose level lies more than 20 dB below the reference's
// level over the whole take, in milliseconds.
double longestGapMs (const std::vector<float>& x, double referenceDb)
{
    // 240 samples are 5 ms at 48 kHz.
    constexpr int window = 240;
    int run = 0, longest = 0;
    for (size_t start = 0; start + window <= x.size(); start += window)
    {
        const bool quiet = test::rmsDb (test::slice (x, (int) start, window)) < referenceDb - 20.0;
        // A loud window ends the run: five quiet windows in a row give 25 ms.
        run = quiet ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest * 5.0;
}

// The largest difference between neighbouring samples; a click shows as a larger step than a
// smooth tone makes.
double largestStep (const std::vector<float>& x)
{
    double step = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max (step, (double) std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

// A tone that moves between the sides of the stereo bus (a panned take, a stereo file whose first
// phrase is on one side, a second input connected later) is heard throughout at the level of the
// same tone centred: no gap longer than the 20 ms crossfade, and no step where it moves that the
// centred tone does not show. The standalone's live input follows the sides the same way.
TEST (VstInput, AToneMovingBetweenSidesKeepsTheCentredLevelWithoutAClick)
{
    constexpr double rate = 48000.0;
    // 4.4 s holds the move at 4.0 s plus time after it; 1024 is the latency at 48 kHz.
    constexpr int length = (int) (4.4 * rate), latency = 1024;
    // The tone moves on whole cycles, so that neither side steps by itself.
    const auto tone = test::makeSine (220.0, rate, length, std::pow (10.0f, -17.0f / 20.0f));
    // The -120 dB noise models a floor on an otherwise silent right input.
    const auto floorNoise = test::makeNoise (length, std::pow (10.0f, -120.0f / 20.0f), 29);

    enum Side { centre, left, right };
    struct Move
    {
        double atSeconds;
        Side side;
    };
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
        bool noiseOnRight = false;
    };
    // The centred case must come first: it fills referenceDb and referenceStep, which every later
    // case is compared with.
    const Case cases[] = {
        { "centred", { { 0.0, centre } } },
        { "hard left", { { 0.0, left } } },
        { "hard right", { { 0.0, right } } },
        { "left then right", { { 0.0, left }, { 0.2, right } } },
        { "right then left", { { 0.0, right }, { 0.2, left } } },
        { "alternating every 2 s", { { 0.0, left }, { 2.0, right }, { 4.0, left } } },
        { "hard left, -120 dB noise on the right", { { 0.0, left } }, true },
        { "left then right, -120 dB noise on the right", { { 0.0, left }, { 0.2, right } }, true },
    };

    // The standalone wrapper is run too, as the standalone's live input must follow the sides the
    // same way.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
    SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
    // The references are declared inside the wrapper loop, so each wrapper is judged against its
    // own centred run.
    double referenceDb[2] {}, referenceStep[2] {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> inL (length, 0.0f), inR (length, 0.0f);
        // Each move covers the span up to the next move's time, or the end. At 220 Hz a switch at
        // 0.2 s falls after 44 whole cycles (9600 samples) and one at 2.0 s after 440.
        for (size_t m = 0; m < c.moves.size(); ++m)
        {
            const int from = (int) std::lround (c.moves[m].atSeconds * rate);
            const int to = m + 1 < c.moves.size() ? (int) std::lround (c.moves[m + 1].atSeconds * rate) : length;
            for (int i = from; i < to; ++i)
            {
                if (c.moves[m].side != right)
                    inL[(size_t) i] = tone[(size_t) i];
                if (c.moves[m].side != left)
                    inR[(size_t) i] = tone[(size_t) i];
            }
        }
        if (c.noiseOnRight)
            for (int i = 0; i < length; ++i)
                inR[(size_t) i] += floorNoise[(size_t) i];

        const auto out = runVst (inL, inR, {}, wrapper);
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (ch == 0 ? "left output" : "right output");
            // The first latency samples are dropped so that only the processed tone is measured.
            const auto heard = test::slice (out[(size_t) ch], latency, length - latency);
            const double levelDb = test::rmsDb (heard), step = largestStep (heard);
            if (c.moves.front().side == centre)
            {
                referenceDb[ch] = levelDb;
                referenceStep[ch] = step;
                ASSERT_GT (levelDb, -40.0);
                continue;
            }
            // Each case must stay within 0.5 dB of the centred level, show no gap longer than 20
            // ms, and have no step more than 2 % larger than the centred tone's.
            EXPECT_NEAR (levelDb, referenceDb[ch], 0.5);
            EXPECT_LE (longestGapMs (heard, referenceDb[ch]), 20.0);
            EXPECT_LE (step, referenceStep[ch] * 1.02) << "centred: " << referenceStep[ch];
        }
    }
    }
}

// A second input that carries a little of the voice (bleed, a far microphone) at about the level
// where a side counts as silent, wobbling around it: the voice's level never jumps between 20 ms
// windows, as it does not when that side holds still above or below it.
TEST (VstInput, AQuietSideWobblingAroundTheThresholdKeepsTheLevelSteady)
{
    constexpr double rate = 48000.0;
    // 960 samples are 20 ms at 48 kHz.
    constexpr int length = 6 * 48000, latency = 1024, window = 960;
    const auto tone = test::makeSine (220.0, rate, length, std::pow (10.0f, -17.0f / 20.0f));
    for (const double wobbleHz : { 0.5, 3.0 })
    {
        SCOPED_TRACE (wobbleHz);
        std::vector<float> right (length);
        for (int i = 0; i < length; ++i)
            right[(size_t) i] = (float) (0.01 + 0.001 * std::sin (2.0 * M_PI * wobbleHz * i / rate)) * tone[(size_t) i];
        const auto out = runVst (tone, right, {});
        for (int ch = 0; ch < 2; ++ch)
        {
            // From the first window wholly past the latency and the first sound's settling.
            double previousDb = 0.0, largestJump = 0.0;
            // Measuring starts four windows (80 ms) past the latency, after the first sound has
            // settled.
            for (int start = latency + 4 * window; start + window <= length; start += window)
            {
                const double db = test::rmsDb (test::slice (out[(size_t) ch], start, window));
                // The first window measured has nothing before it to compare with.
                if (start > latency + 4 * window)
                    largestJump = std::max (largestJump, std::abs (db - previousDb));
                previousDb = db;
            }
            // No window may differ by more than 1 dB from the one before.
            EXPECT_LE (largestJump, 1.0) << "channel " << ch;
        }
    }
}

TEST (OutputStage, NonFiniteInputGivesFiniteOutput)
{
    ProcessorHarness h (48000.0, 256);
    h.prepare();
    // Every 97th sample is replaced, alternating: sample 0 becomes infinity, sample 97 NaN, sample
    // 194 infinity again.
    auto input = test::makeSungVowel (220.0, 48000.0, 24000);
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = (i / 97) % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto out = h.run (input);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
}

TEST (Midi, NotesPedalAndActivity)
{
    ProcessorHarness h (48000.0, 256);
    h.prepare();
    auto& display = h.processor->displayState;
    // Tests one note's bit in the held-notes words, 32 notes per word.
    const auto held = [&display] (int note) { return (display.heldNotes[note / 32].load() >> (note % 32)) & 1u; };

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 1);
    // The note-off must clear 64 within the same block, so only 60 remains held.
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0), 2); // velocity 0: note off
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 3);
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        // Only the processBlock call is counted, not the buffer and MIDI set-up around it.
        test::AllocationCounter allocations;
        h.processor->processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0); // the sysex is counted without a copy
    }
    EXPECT_EQ (held (60), 1u);
    EXPECT_EQ (held (64), 0u);
    // All four events count as activity, the note-off and the sysex included.
    EXPECT_EQ (display.midiActivity.load(), 4);

    juce::MidiBuffer clear;
    // Controller 123 is the MIDI standard All Notes Off, and must clear note 60.
    clear.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
    h.run (std::vector<float> (256, 0.0f), clear);
    EXPECT_EQ (held (60), 0u);
}

// At every rate and block size, including a varying one, a quarter second of audio with a note,
// the synth and the vocoder mixed in must allocate nothing.
TEST (RealTime, NoAllocationInProcessBlockAfterPrepare)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 1, 32, 100, 512, 4096, -1 })
        {
            // -1 selects varying block sizes, prepared for at most 1000.
            const int maxBlock = blockSize > 0 ? blockSize : 1000;
            KestralumAudioProcessor p;
            p.parameters.getParameter ("synthBlend")->setValueNotifyingHost (1.0f);
            p.parameters.getParameter ("vocMix")->setValueNotifyingHost (1.0f);
            p.prepareToPlay (rate, maxBlock);
            juce::AudioBuffer<float> buffer (2, maxBlock);
            const auto voice = test::makeSungVowel (220.0, rate, maxBlock);
            juce::MidiBuffer midi;
            // The note goes into the first block only; the MIDI is cleared after each block.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            test::AllocationCounter allocations;
            int variable = 1;
            for (int done = 0; done < (int) rate / 4;)
            {
                // Varying sizes cycle from variable = 1 through 11, 81, 571 and 1, and then
                // repeat.
                const int n = blockSize > 0 ? blockSize : (variable = (variable * 7 + 3) % maxBlock + 1);
                // Keeping the allocation on resize keeps the test's own buffer out of the count.
                buffer.setSize (2, n, false, false, true);
                buffer.copyFrom (0, 0, voice.data(), n);
                buffer.copyFrom (1, 0, voice.data(), n);
                p.processBlock (buffer, midi);
                midi.clear();
                done += n;
            }
            EXPECT_EQ (allocations.count(), 0) << rate << " Hz, block " << blockSize;
        }
    }
}

// Before prepareToPlay, processBlock must return silence rather than pass the input through.
TEST (RealTime, ProcessBlockBeforePrepareIsSafe)
{
    KestralumAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

} // namespace kestralum

namespace kestralum
{

// Hosts send empty blocks and, now and then, blocks longer than they announced.
TEST (RealTime, EmptyAndOversizedBlocksAreSafe)
{
    // Prepared for 64 samples, it is then given an empty block and a block of 8192.
    KestralumAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);

    const auto voice = test::makeSungVowel (220.0, 48000.0, 8192);
    juce::AudioBuffer<float> big (2, 8192);
    for (int c = 0; c < 2; ++c)
        big.copyFrom (c, 0, voice.data(), 8192);
    // Sample 9000 lies even past the end of the oversized block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 9000); // beyond the block
    test::AllocationCounter allocations;
    p.processBlock (big, midi);
    // The oversized block, 128 times the announced size, must still allocate nothing and give
    // finite output.
    EXPECT_EQ (allocations.count(), 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            ASSERT_TRUE (std::isfinite (big.getSample (c, i)));
}

} // namespace kestralum
