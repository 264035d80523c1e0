/*
 * Tests HarmonyLayer by preparing it at a sample rate, applying settings and then a target through
 * sing, and feeding synthetic vowels, sines or clicks through run or runInto. Those helpers call
 * process in 32-sample blocks and may change the settings or the target before any block. The
 * voice engine writes the voice pair and the other engines the other pair, so outputOf picks the
 * pair to measure and the unused pair is checked for exact silence. The cases cover pitch,
 * constant-power pan, unison taps, engine switching, the gate, the switch-off fade, non-finite
 * input and allocation-free processing.
 */
#include "engine/harmony/HarmonyLayer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace kestralum
{
namespace
{
// Each process call gets this many samples, and the last block may be shorter; eachBlock only sees
// positions that are multiples of 32, so switch points such as 9600 (block 300) must be multiples
// too.
constexpr int subBlock = 32;

struct LayerOutput
{
    // The tests below assert that the voice engine fills voiceL/voiceR and the other engines fill
    // otherL/otherR.
    std::vector<float> voiceL, voiceR, otherL, otherR;
};

// Drives the layer in processor-sized sub-blocks, adding into out; eachBlock (given the position) runs before each one.
void runInto (LayerOutput& out, HarmonyLayer& layer, const std::vector<float>& input, const float* gate,
              const std::function<void (int)>& eachBlock)
{
    const size_t size = input.size();
    for (int pos = 0; pos < (int) size; pos += subBlock)
    {
        // The final block takes what remains: 1.5 s at 44.1 kHz is 66150 samples, which is 2067
        // full blocks and one block of 6.
        const int len = std::min (subBlock, (int) size - pos);
        // This runs before process, so a settings or target change takes effect from the block
        // that starts at pos.
        if (eachBlock)
            eachBlock (pos);
        // A null gate is passed as null for every block instead of being offset.
        layer.process (input.data() + pos, gate != nullptr ? gate + pos : nullptr, out.voiceL.data() + pos,
                       out.voiceR.data() + pos, out.otherL.data() + pos, out.otherR.data() + pos, len);
    }
}

LayerOutput run (HarmonyLayer& layer, const std::vector<float>& input, const float* gate = nullptr,
                 const std::function<void (int)>& eachBlock = {})
{
    const size_t size = input.size();
    // The outputs start zeroed and as long as the input, so samples the layer leaves alone read as
    // exact silence.
    LayerOutput out { std::vector<float> (size), std::vector<float> (size), std::vector<float> (size),
                      std::vector<float> (size) };
    runInto (out, layer, input, gate, eachBlock);
    return out;
}

HarmonyLayerSettings settingsFor (int engine)
{
    // Unity gain and a single unison copy keep the output comparable with the input's level; the
    // other fields keep their defaults.
    HarmonyLayerSettings s;
    s.engine = engine;
    s.gain = 1.0f;
    s.unison = 1;
    return s;
}

// A layer singing targetNote over a voice sung at sungNote.
void sing (HarmonyLayer& layer, const HarmonyLayerSettings& settings, float targetNote, float sungNote)
{
    layer.setSettings (settings);
    // The last argument is the sung pitch in Hz, derived from sungNote so that the two always
    // agree.
    layer.setTarget (true, targetNote, true, sungNote, (float) test::midiToHz (sungNote));
}

const std::vector<float>& outputOf (const LayerOutput& out, int engine, bool left = true)
{
    if (engine == HarmonyLayer::voiceEngine)
        return left ? out.voiceL : out.voiceR;
    return left ? out.otherL : out.otherR;
}

const char* engineName (int engine)
{
    static const char* names[] = { "Voice", "Vocoder", "Talkbox", "Synth" };
    // The index follows the engine numbers 0 to 3 that the loops below use.
    return names[engine];
}

TEST (HarmonyLayer, EveryEngineSingsTheTargetPitch)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int engine = 0; engine < 4; ++engine)
        {
            SCOPED_TRACE (testing::Message() << engineName (engine) << " at " << rate);
            HarmonyLayer layer;
            layer.prepare (rate);
            sing (layer, settingsFor (engine), 64.0f, 57.0f); // a fifth over a sung A3
            const auto input = test::makeSungVowel (test::midiToHz (57.0), rate, (int) (1.5 * rate));
            const auto out = run (layer, input);

            for (bool left : { true, false })
            {
                // Skips the first half second and measures from 0.5 s to the end. The fundamental
                // is searched between 150 Hz and 2 kHz and must lie within 5 cents of MIDI 64
                // (about 329.6 Hz).
                const auto tail = test::slice (outputOf (out, engine, left), (int) (0.5 * rate), (int) rate);
                // Keeps the pitch check from measuring a silent channel.
                ASSERT_GT (test::rms (tail), 1.0e-3);
                const double hz = test::estimateFundamental (tail, rate, 150.0, 2000.0);
                EXPECT_NEAR (test::centsBetween (hz, test::midiToHz (64.0)), 0.0, 5.0);
            }
            // Whichever pair the engine does not use must stay exactly zero.
            const auto& unused = engine == HarmonyLayer::voiceEngine ? out.otherL : out.voiceL;
            EXPECT_EQ (test::peak (unused), 0.0);
        }
    }
}

TEST (HarmonyLayer, ConstantPowerPan)
{
    constexpr double rate = 48000.0;
    const auto input = test::makeSine (220.0, rate, 9600, 0.8f);
    auto render = [&] (float pan) {
        // A fresh layer is built for each pan value, so the three renders differ only in pan.
        HarmonyLayer layer;
        layer.prepare (rate);
        auto s = settingsFor (HarmonyLayer::synthEngine);
        s.pan = pan;
        sing (layer, s, 69.0f, 57.0f);
        return run (layer, input);
    };
    const auto centre = render (0.0f);
    const auto hardLeft = render (-1.0f);
    const auto halfRight = render (0.5f);

    // Centre is unity on both sides; hard left doubles the power on the left and silences the right.
    ASSERT_GT (test::rms (centre.otherL), 0.05);
    EXPECT_EQ (centre.otherL, centre.otherR);
    EXPECT_EQ (test::peak (hardLeft.otherR), 0.0);
    // The left gain is sqrt2 · sqrt((1 − pan) / 2) and the right gain is sqrt2 · sqrt((1 + pan) /
    // 2). Pan 0 gives 1 and 1, pan −1 gives 1.414 and 0, and pan 0.5 gives 0.707 and 1.225, so the
    // summed power stays at 2.
    for (size_t i = 0; i < centre.otherL.size(); ++i)
    {
        ASSERT_NEAR (hardLeft.otherL[i], centre.otherL[i] * 1.4142135f, 1.0e-6f);
        ASSERT_NEAR (halfRight.otherL[i], centre.otherL[i] * std::sqrt (0.25f) * 1.4142135f, 1.0e-6f);
        ASSERT_NEAR (halfRight.otherR[i], centre.otherR[i] * std::sqrt (0.75f) * 1.4142135f, 1.0e-6f);
    }
}

TEST (HarmonyLayer, UnisonCopiesSitAtTheirDelays)
{
    constexpr double rate = 48000.0;
    HarmonyLayer layer;
    layer.prepare (rate);
    auto s = settingsFor (HarmonyLayer::voiceEngine);
    s.unison = 4;
    s.detune = 0.0f;
    sing (layer, s, 60.0f, 60.0f); // the lead note itself: the voice passes unshifted

    // Half a second (24000 samples) of silence with a single unit click at 0.2 s.
    std::vector<float> input ((size_t) rate / 2, 0.0f);
    const int click = 9600;
    input[(size_t) click] = 1.0f;
    const auto out = run (layer, input);

    // Direct sound after the shifter's frame, copies at 14, 20 and 26 ms; odd copies lean left, the even one right.
    const int direct = click + layer.getLatencySamples();
    const float norm = 0.5f; // 1 / sqrt (4)
    // Worked through, strong is 0.6345 and weak is 0.0705.
    const float strong = 1.8f * 0.5f * 1.41f * norm, weak = 0.2f * 0.5f * 1.41f * norm;
    struct Tap
    {
        int offset;
        float left, right;
    };
    // Offsets are in samples at 48 kHz: 672, 960 and 1248 are the 14, 20 and 26 ms named above.
    const Tap taps[] = { { 0, norm, norm }, { 672, strong, weak }, { 960, weak, strong }, { 1248, strong, weak } };
    double tapEnergy = 0.0;
    for (const auto& tap : taps)
    {
        SCOPED_TRACE (tap.offset);
        EXPECT_NEAR (out.voiceL[(size_t) (direct + tap.offset)], tap.left, 1.0e-3f);
        EXPECT_NEAR (out.voiceR[(size_t) (direct + tap.offset)], tap.right, 1.0e-3f);
        // Only the left channel's tap energy is summed, about 0.25 + 2 · 0.4026 + 0.005 ≈ 1.06, to
        // compare with the whole left channel below.
        tapEnergy += tap.left * tap.left;
    }
    // Nothing else of note anywhere.
    double energy = 0.0;
    for (float v : out.voiceL)
        energy += (double) v * v;
    // A tolerance of 1e-3 leaves no room for further echoes or a smeared impulse on the left
    // channel.
    EXPECT_NEAR (energy, tapEnergy, 1.0e-3);
}

// Unison dropped to 1 while a tone plays, a second of silence, unison back to
// 3: the copies must start from the silence, not from the old tone.
TEST (HarmonyLayer, UnisonLineFollowsTheVoiceAtUnisonOne)
{
    constexpr double rate = 48000.0;
    HarmonyLayer layer;
    layer.prepare (rate);
    auto s = settingsFor (HarmonyLayer::voiceEngine);
    s.detune = 0.0f;
    sing (layer, s, 60.0f, 60.0f);

    auto input = test::makeSine (220.0, rate, (int) (1.8 * rate), 0.5f);
    // The tone stops at 0.6 s (28800 samples), unison returns to 3 at 1.6 s (76800 samples), and
    // the signal runs to 1.8 s.
    const int toneEnds = (int) (0.6 * rate), unisonUp = (int) (1.6 * rate);
    std::fill (input.begin() + toneEnds, input.end(), 0.0f);
    const auto out = run (layer, input, nullptr, [&] (int pos) {
        // The settings are reapplied before every block, so unchanged settings arrive every 32
        // samples; unison is 3 up to 0.4 s, 1 until 1.6 s, then 3 again.
        s.unison = pos < (int) (0.4 * rate) ? 3 : (pos < unisonUp ? 1 : 3);
        layer.setSettings (s);
    });

    // Confirms that the tone passes while unison is 3, so the later silence check is meaningful.
    ASSERT_GT (test::peak (test::slice (out.voiceL, (int) (0.2 * rate), (int) (0.3 * rate))), 0.3);
    // From unisonUp on, both channels must stay below 1e-6; copies that replayed the tone from
    // before the drop would break this.
    EXPECT_LT (test::peak (test::slice (out.voiceL, unisonUp, (int) input.size() - unisonUp)), 1.0e-6);
    EXPECT_LT (test::peak (test::slice (out.voiceR, unisonUp, (int) input.size() - unisonUp)), 1.0e-6);
}

TEST (HarmonyLayer, EngineSwitchRestartsAndMovesBetweenOutputs)
{
    constexpr double rate = 48000.0;
    HarmonyLayer layer;
    layer.prepare (rate);
    auto s = settingsFor (HarmonyLayer::voiceEngine);
    sing (layer, s, 57.0f, 57.0f);
    // Both switch points fall on block boundaries: 9600 and 19200 are blocks 300 and 600.
    const int toSynth = 9600, backToVoice = 19200;
    const auto input = test::makeSungVowel (220.0, rate, 28800);
    const auto out = run (layer, input, nullptr, [&] (int pos) {
        if (pos == toSynth || pos == backToVoice)
        {
            s.engine = pos == toSynth ? HarmonyLayer::synthEngine : HarmonyLayer::voiceEngine;
            layer.setSettings (s);
        }
    });

    // Voice output (undelayed by the caller: it carries the shifter's latency itself) until the switch...
    EXPECT_GT (test::rms (test::slice (out.voiceL, 4800, toSynth - 4800)), 0.05);
    EXPECT_EQ (test::peak (test::slice (out.otherL, 0, toSynth)), 0.0);
    // ...then the synth on the other outputs, which the caller delays to match...
    EXPECT_EQ (test::peak (test::slice (out.voiceL, toSynth, backToVoice - toSynth)), 0.0);
    EXPECT_GT (test::rms (test::slice (out.otherL, toSynth, backToVoice - toSynth)), 0.05);
    // ...and back to a freshly restarted shifter: silent for one frame, at full level after it.
    const int frame = layer.getLatencySamples();
    EXPECT_EQ (test::peak (test::slice (out.otherL, backToVoice, 28800 - backToVoice)), 0.0);
    // For its first frame of latency samples, the restarted shifter gives nothing.
    EXPECT_LT (test::peak (test::slice (out.voiceL, backToVoice, frame)), 1.0e-6);
    const auto after = test::slice (out.voiceL, backToVoice + frame, 4800);
    // The dry reference starts at backToVoice while the wet one starts a frame later, so the
    // levels are compared across the shifter's delay, within 0.1 dB.
    const auto dry = test::slice (input, backToVoice, 4800);
    EXPECT_NEAR (test::rmsDb (after), test::rmsDb (dry), 0.1);
}

TEST (HarmonyLayer, ArpGateZeroSilencesWhileLevelStaysUp)
{
    constexpr double rate = 48000.0;
    for (int engine = 0; engine < 4; ++engine)
    {
        SCOPED_TRACE (engineName (engine));
        HarmonyLayer layer;
        layer.prepare (rate);
        sing (layer, settingsFor (engine), 64.0f, 57.0f);
        const auto input = test::makeSungVowel (220.0, rate, 9600);
        const std::vector<float> closed (input.size(), 0.0f);
        const auto out = run (layer, input, closed.data());
        EXPECT_EQ (test::peak (outputOf (out, engine)), 0.0);
        EXPECT_EQ (test::peak (outputOf (out, engine, false)), 0.0);
        // With the gate closed, the level stays near 1, so the gate silences the output without
        // touching the level reading.
        EXPECT_NEAR (layer.getLevel(), 1.0f, 1.0e-3f);
    }
}

TEST (HarmonyLayer, SwitchingOffFadesOverSixMilliseconds)
{
    constexpr double rate = 48000.0;
    HarmonyLayer layer;
    layer.prepare (rate);
    auto s = settingsFor (HarmonyLayer::synthEngine);
    s.harmonics = 0.0f; // a pure sine
    // The target is the MIDI note of 1000 Hz, so one cycle spans 48 samples at 48 kHz.
    const float note = (float) test::hzToMidi (1000.0);
    sing (layer, s, note, 57.0f);
    const int off = 9600;
    const auto input = test::makeSine (220.0, rate, 19200, 0.8f);
    const auto out = run (layer, input, nullptr, [&] (int pos) {
        if (pos == off)
            layer.setTarget (false, 0.0f, true, 57.0f, 220.0f);
    });

    // One cycle of 1 kHz is 48 samples: the level envelope read cycle by cycle.
    auto cycleRms = [&] (int centre) { return test::rms (out.otherL.data() + centre - 24, 48); };
    const double before = cycleRms (off - 48);
    ASSERT_GT (before, 0.1);
    // 288 samples is 6 ms. The level falls by a factor of e every 6 ms: to e^-1 (0.368) at 6 ms
    // and to e^-3 (0.050) at 18 ms.
    EXPECT_NEAR (cycleRms (off + 288) / before, std::exp (-1.0), 0.03);     // 6 ms
    EXPECT_NEAR (cycleRms (off + 3 * 288) / before, std::exp (-3.0), 0.01); // 18 ms
    EXPECT_FALSE (layer.isStarted());
    EXPECT_EQ (layer.getLevel(), 0.0f);
    // From 0.1 s (4800 samples) after the switch-off to the end, the output must be exactly zero.
    EXPECT_EQ (test::peak (test::slice (out.otherL, off + 4800, 19200 - off - 4800)), 0.0);
}

TEST (HarmonyLayer, NonFiniteInputGivesFiniteOutput)
{
    constexpr double rate = 48000.0;
    for (int engine = 0; engine < 4; ++engine)
    {
        SCOPED_TRACE (engineName (engine));
        HarmonyLayer layer;
        layer.prepare (rate);
        auto s = settingsFor (engine);
        s.unison = 3;
        sing (layer, s, 64.0f, 57.0f);
        auto input = test::makeSungVowel (220.0, rate, 24000);
        for (size_t i = 4000; i < 4100; ++i)
            input[i] = (i % 2) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        const auto out = run (layer, input);
        for (const auto* channel : { &out.voiceL, &out.voiceR, &out.otherL, &out.otherR })
            EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float v) { return std::isfinite (v); }));
        // The layer must sound again from 0.25 s on, so the bad samples must not leave it stuck
        // silent.
        EXPECT_GT (test::rms (test::slice (outputOf (out, engine), 12000, 12000)), 1.0e-3);
    }
}

TEST (HarmonyLayer, ProcessAllocatesNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int engine = 0; engine < 4; ++engine)
        {
            SCOPED_TRACE (testing::Message() << engineName (engine) << " at " << rate);
            HarmonyLayer layer;
            layer.prepare (rate);
            const auto input = test::makeSungVowel (220.0, rate, (int) (0.3 * rate));
            // A constant gate of 0.5, so the gated path runs on every sample.
            const std::vector<float> gate (input.size(), 0.5f);
            const size_t size = input.size();
            LayerOutput out { std::vector<float> (size), std::vector<float> (size), std::vector<float> (size),
                              std::vector<float> (size) };
            // Built before the counter, so creating the std::function is not counted.
            const std::function<void (int)> silenceHalfWay = [&] (int pos) {
                // The target is switched off only when a block starts exactly at half the input
                // length.
                if (pos == (int) size / 2)
                    layer.setTarget (false, 0.0f, false, 0.0f, 0.0f);
            };
            // The counter is created after prepare, so only setSettings, setTarget and process are
            // counted.
            test::AllocationCounter counter;
            // Both unison counts reuse the same layer and the same output buffers.
            for (int unison : { 1, 3 })
            {
                auto s = settingsFor (engine);
                s.unison = unison;
                sing (layer, s, 64.0f, 57.0f);
                runInto (out, layer, input, gate.data(), silenceHalfWay);
            }
            EXPECT_EQ (counter.count(), 0);
        }
    }
}

} // namespace
} // namespace kestralum
