/*
 * Tests FxChain, a stereo in-place effects chain with drive, filter, chorus, delay, reverb and EQ
 * slots. Signals are fed through process in sub-blocks, with setSettings called before each one,
 * as run does with 32-sample blocks by default. The checks cover bit-exact bypass at zero mix,
 * delay timing and its limits, the feedback limit, filter resonance and stability, 15 ms fades, EQ
 * gains, drive level, the reverb's dry level, non-finite input, block-size independence, and zero
 * allocation in process. Some tests call setSettings before prepare so the chain starts with those
 * effects already on.
 */
#include "engine/tone/FxChain.h"
#include "engine/ParameterLayout.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>

namespace kestralum
{
namespace
{
// Both channels have the same length and are processed in place.
struct Stereo
{
    std::vector<float> left, right;
};

Stereo stereo (const std::vector<float>& mono) { return { mono, mono }; }

// A single nonzero sample, so a delayed copy shows up at exactly one index.
Stereo impulse (int length, int at, float height = 0.5f)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[(size_t) at] = height;
    return stereo (v);
}

// Runs the chain the way the voice chain does: settings, then up to `block` samples.
Stereo run (FxChain& chain, Stereo signal, const std::function<FxSettings (int)>& settingsAt, int block = 32)
{
    // settingsAt is given each block's start sample, which lets a test switch an effect at a given
    // time. The last block is shorter: 30000 samples in blocks of 32 give 937 full blocks and one
    // of 16.
    const int length = (int) signal.left.size();
    for (int start = 0; start < length; start += block)
    {
        chain.setSettings (settingsAt (start));
        chain.process (signal.left.data() + start, signal.right.data() + start, std::min (block, length - start));
    }
    // The signal is taken by value and processed in place, so the caller's input is left unchanged
    // for later comparison.
    return signal;
}

Stereo run (FxChain& chain, Stereo signal, const FxSettings& settings, int block = 32)
{
    return run (chain, std::move (signal), [&] (int) { return settings; }, block);
}

FxSettings everyEffectOn()
{
    FxSettings s;
    s.driveOn = s.filterOn = s.chorusOn = s.delayOn = s.reverbOn = s.eqOn = true;
    s.eqLow = 4.0f;
    s.eqMid = -3.0f;
    s.eqHigh = 5.0f;
    s.resonance = 0.7f;
    s.feedback = 0.6f;
    s.delayMix = 0.5f;
    return s;
}

// A new chain for each call, with one second of 0.25-amplitude sine. Only the second half is
// measured, against an input RMS of 0.25/sqrt(2).
double gainDbAt (double sampleRate, const FxSettings& settings, double frequency)
{
    FxChain chain;
    chain.prepare (sampleRate);
    const int n = (int) sampleRate;
    const auto out = run (chain, stereo (test::makeSine (frequency, sampleRate, n, 0.25f)), settings);
    return test::gainToDb (test::rms (test::slice (out.left, n / 2, n / 2)) / (0.25 / std::sqrt (2.0)));
}

double windowPeak (const std::vector<float>& v, int start, int length)
{
    return test::peak (test::slice (v, start, length));
}
} // namespace

TEST (FxChain, FxMixZeroPassesTheInputBitForBit)
{
    FxSettings settings = everyEffectOn();
    settings.fxMix = 0.0f;
    FxChain chain;
    chain.prepare (48000.0);
    const auto in = Stereo { test::makeNoise (48000, 0.5f, 7), test::makeNoise (48000, 0.5f, 8) };
    const auto out = run (chain, in, settings);
    // The first sub-block ramps from the prepared mix of 1 down to 0.
    EXPECT_EQ (0, std::memcmp (in.left.data() + 32, out.left.data() + 32, (in.left.size() - 32) * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (in.right.data() + 32, out.right.data() + 32, (in.right.size() - 32) * sizeof (float)));
}

TEST (FxChain, SyncedDottedEighthAt120BpmIs375Ms)
{
    constexpr int dottedEighth = 6;
    // Index 6 is a dotted eighth, 0.75 beat. A beat at 120 BPM is 500 ms, so the delay is 375 ms.
    // At 10 BPM, counted as 20, one beat is 3000 ms.
    EXPECT_FLOAT_EQ (FxChain::syncedDelayMs (120.0, divisionToBeats (dottedEighth)), 375.0f);
    EXPECT_FLOAT_EQ (FxChain::syncedDelayMs (10.0, 1.0f), 3000.0f); // below 20 BPM counts as 20
    // A tempo that is not finite counts as 120 and never reaches the read index.
    EXPECT_FLOAT_EQ (FxChain::syncedDelayMs (std::numeric_limits<double>::quiet_NaN(), 0.75f), 375.0f);
    EXPECT_FLOAT_EQ (FxChain::syncedDelayMs (std::numeric_limits<double>::infinity(), 0.75f), 375.0f);

    FxSettings settings;
    settings.delayOn = true;
    settings.delayMix = 1.0f;
    settings.feedback = 0.0f;
    // 375 ms at 48 kHz is 18000 samples, so the impulse at 1000 must echo at 19000 as tanh(0.5).
    // Nothing may appear between the two, not even the dry impulse, since the mix is 1.
    settings.delayTime = FxChain::syncedDelayMs (120.0, divisionToBeats (dottedEighth));
    FxChain chain;
    chain.prepare (48000.0);
    const auto out = run (chain, impulse (30000, 1000), settings);
    EXPECT_NEAR (out.left[1000 + 18000], std::tanh (0.5f), 1e-6f);
    EXPECT_NEAR (windowPeak (out.left, 1001, 17999), 0.0, 1e-9);
}

TEST (FxChain, DelayTimesAreHeldInsideTheLine)
{
    constexpr double fs = 48000.0;
    // 2.1 s of samples plus 4: 100804 at 48 kHz, which holds at most lineLength - 4 = 100800
    // samples of delay.
    const int lineLength = (int) std::ceil (2.1 * fs) + 4;
    FxChain prepared;
    prepared.prepare (fs);
    EXPECT_EQ (prepared.getDelayLineLength(), lineLength);
    // Both a NaN and a zero time give the 1-sample minimum.
    EXPECT_FLOAT_EQ (prepared.delaySamples (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ (prepared.delaySamples (0.0f), 1.0f);

    struct Case
    {
        float ms;
        int expectedSamples;
    };
    // 2000 ms fits; a synced 4/1 at 20 BPM (48 s) is held at the line's end.
    const float fourBars = divisionToBeats (13);
    for (const auto& c : { Case { 2000.0f, 96000 }, Case { FxChain::syncedDelayMs (20.0, fourBars), lineLength - 4 },
                           Case { FxChain::syncedDelayMs (5.0, fourBars), lineLength - 4 } })
    {
        EXPECT_FLOAT_EQ (prepared.delaySamples (c.ms), (float) c.expectedSamples);
        FxSettings settings;
        settings.delayOn = true;
        settings.delayMix = 1.0f;
        settings.feedback = 0.0f;
        settings.delayTime = c.ms;
        FxChain chain;
        chain.prepare (fs);
        // The buffer runs 2000 samples past the expected echo so the echo index is inside it.
        const auto out = run (chain, impulse (c.expectedSamples + 2000, 1000), settings);
        EXPECT_NEAR (out.left[(size_t) (1000 + c.expectedSamples)], std::tanh (0.5f), 1e-6f) << c.ms;
        EXPECT_NEAR (windowPeak (out.left, 1001, c.expectedSamples - 1), 0.0, 1e-9) << c.ms;
    }
}

TEST (FxChain, NonFiniteDelayTimeKeepsTheDelayRunning)
{
    FxSettings settings;
    settings.delayOn = true;
    // A NaN tempo counts as 120, so the first blocks have a 250 ms delay (0.5 beat). Blocks from
    // sample 20032 on receive a raw NaN time, and every output sample must stay finite.
    settings.delayTime = FxChain::syncedDelayMs (std::numeric_limits<double>::quiet_NaN(), 0.5f);
    FxChain chain;
    chain.prepare (44100.0);
    auto out = run (chain, stereo (test::makeNoise (44100, 0.5f)), [&] (int start) {
        auto s = settings;
        if (start > 20000)
            s.delayTime = std::numeric_limits<float>::quiet_NaN();
        return s;
    });
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
}

TEST (FxChain, FeedbackOneActsAsPointNineFive)
{
    auto render = [] (float feedback)
    {
        FxSettings settings;
        settings.delayOn = true;
        settings.delayTime = 60.0f;
        settings.delayMix = 1.0f;
        settings.feedback = feedback;
        FxChain chain;
        chain.prepare (48000.0);
        auto input = test::makeNoise (96000, 0.9f, 3);
        // A 0.1 s noise burst followed by silence, so only the echoes are left after sample 4800.
        std::fill (input.begin() + 4800, input.end(), 0.0f);
        return run (chain, stereo (input), settings).left;
    };
    const auto at095 = render (0.95f);
    // Any feedback above 0.95 must give the same output, sample for sample, as 0.95. 0.9 must give
    // a different one, so the limit acts only above it.
    EXPECT_EQ (render (1.0f), at095);
    EXPECT_EQ (render (4.0f), at095);
    EXPECT_NE (render (0.9f), at095);
    // The echoes die away and stay bounded by the line's tanh.
    EXPECT_LT (test::peak (at095), 1.9);
    // The last 12000 samples, 1.75 to 2 s, must have decayed below 0.1.
    EXPECT_LT (test::peak (test::slice (at095, 84000, 12000)), 0.1);
}

TEST (FxChain, ResonanceSetsQAndOutputScale)
{
    struct Case
    {
        float resonance;
        double probeHz, expectedDb;
    };
    // q = 0.6 + 6 r^2; the low-pass gain at its cutoff is q, and the output is scaled by 1/sqrt(max(q, 1)).
    const double q1 = 6.6;
    // Worked values from the formula above. r = 1 gives q = 6.6, so the gain is +8.2 dB at the
    // cutoff and -8.2 dB at 50 Hz. r = 0.5 gives q = 2.1, or +3.2 dB. r = 0 gives q = 0.6, which
    // is below 1 and so leaves the output unscaled: -4.4 dB at the cutoff and 0 dB in the pass
    // band.
    for (const auto& c : { Case { 1.0f, 1000.0, 20.0 * std::log10 (q1 / std::sqrt (q1)) },
                           Case { 1.0f, 50.0, 20.0 * std::log10 (1.0 / std::sqrt (q1)) },
                           Case { 0.0f, 1000.0, 20.0 * std::log10 (0.6) }, Case { 0.0f, 50.0, 0.0 },
                           Case { 0.5f, 1000.0, 20.0 * std::log10 (2.1 / std::sqrt (2.1)) } })
    {
        FxSettings settings;
        settings.filterOn = true;
        settings.filterType = 0;
        settings.cutoff = 1000.0f;
        settings.resonance = c.resonance;
        EXPECT_NEAR (gainDbAt (48000.0, settings, c.probeHz), c.expectedDb, 0.05) << c.resonance << " " << c.probeHz;
    }
}

TEST (FxChain, MaximumCutoffStaysStableAtLowSampleRates)
{
    for (double fs : { 22050.0, 32000.0, 44100.0 })
        for (int type : { 0, 1, 2 })
            for (float resonance : { 0.0f, 1.0f })
            {
                FxSettings settings;
                settings.filterType = type;
                // 20 kHz is above half of 22050 and of 32000, so the cutoff passes Nyquist at
                // those rates.
                settings.cutoff = 20000.0f;
                settings.resonance = resonance;
                const auto noise = stereo (test::makeNoise ((int) fs, 0.5f, 11));

                // Switched on while running, and already on when prepared.
                FxChain switched;
                switched.prepare (fs);
                // The filter switches on at the first block that starts at or after sample 4800.
                const auto a = run (switched, noise, [&] (int start) {
                    auto s = settings;
                    s.filterOn = start >= 4800;
                    return s;
                });
                settings.filterOn = true;
                FxChain preparedOn;
                // setSettings before prepare makes the chain start with the filter already on.
                preparedOn.setSettings (settings);
                preparedOn.prepare (fs);
                const auto b = run (preparedOn, noise, settings);

                for (const auto* out : { &a, &b })
                {
                    for (float v : out->left)
                        ASSERT_TRUE (std::isfinite (v)) << fs << " type " << type;
                    // Every sample must be finite and the peak below 4, with noise of amplitude
                    // 0.5 at the input.
                    EXPECT_LT (test::peak (out->left), 4.0) << fs << " type " << type << " res " << resonance;
                }
            }
}

TEST (FxChain, EffectsFadeInAndOutOver15Ms)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        // At 48 kHz the fade is 720 samples; at 44.1 kHz it is 662.
        const int fade = (int) std::lround (0.015 * fs);
        // Rounded down to a block start, since settings change only between 32-sample blocks. At
        // 48 kHz onAt is 4800; at 44.1 kHz it is 4384.
        const int onAt = (int) (0.1 * fs) / 32 * 32, offAt = (int) (0.3 * fs) / 32 * 32;
        // A 20 Hz low-pass takes out a 10 kHz tone: the output follows the dry share 1 - gain.
        FxSettings settings;
        settings.filterType = 0;
        settings.cutoff = 20.0f;
        settings.resonance = 0.0f;
        FxChain chain;
        chain.prepare (fs);
        const auto in = stereo (test::makeSine (10000.0, fs, (int) (0.5 * fs), 0.5f));
        const auto out = run (chain, in, [&] (int start) {
            auto s = settings;
            s.filterOn = start >= onAt && start < offAt;
            return s;
        });

        // A 0.5 ms window: 24 samples at 48 kHz.
        const int w = (int) (0.0005 * fs);
        // The switch-on block still gives the full dry 0.5. Halfway through the fade it gives
        // 0.25, it is still above 0.005 near the end, and it is below 0.001 once the fade is done.
        EXPECT_NEAR (windowPeak (out.left, onAt, w), 0.5, 0.02) << fs;
        EXPECT_NEAR (windowPeak (out.left, onAt + fade / 2 - w / 2, w), 0.25, 0.02) << fs;
        EXPECT_GT (windowPeak (out.left, onAt + fade - 2 * w, w), 0.005) << fs;
        EXPECT_LT (windowPeak (out.left, onAt + fade, (int) (0.05 * fs)), 0.001) << fs;

        EXPECT_LT (windowPeak (out.left, offAt - w, w), 0.001) << fs;
        EXPECT_NEAR (windowPeak (out.left, offAt + fade / 2 - w / 2, w), 0.25, 0.02) << fs;
        EXPECT_NEAR (windowPeak (out.left, offAt + fade - w, w), 0.5, 0.02) << fs;
        // Faded out, the effect is skipped: the input passes untouched.
        const int idleFrom = offAt + fade + 64;
        EXPECT_EQ (0, std::memcmp (in.left.data() + idleFrom, out.left.data() + idleFrom,
                                   (in.left.size() - (size_t) idleFrom) * sizeof (float)))
            << fs;
    }
}

TEST (FxChain, TailEffectsSwitchedBackOnStartEmpty)
{
    constexpr double fs = 48000.0;
    // Noise plays until sample 24000 (0.5 s), and the effect is switched off at 28800 (0.6 s).
    const int burst = 24000, offAt = 28800;
    auto input = test::makeNoise (72000, 0.5f, 5);
    std::fill (input.begin() + burst, input.end(), 0.0f);

    for (int effect : { 0, 1 })
        for (double offMs : { 5.0, 20.0 })
        {
            // Rounded down to a block: 5 ms gives 224 samples after offAt and 20 ms gives 960.
            const int onAgainAt = offAt + (int) (offMs * 0.001 * fs) / 32 * 32;
            FxSettings settings;
            settings.delayTime = 250.0f;
            settings.feedback = 0.8f;
            settings.reverbSize = 0.9f;
            FxChain chain;
            chain.prepare (fs);
            const auto out = run (chain, stereo (input), [&] (int start) {
                auto s = settings;
                const bool on = start < offAt || start >= onAgainAt;
                (effect == 0 ? s.reverbOn : s.delayOn) = on;
                return s;
            });
            const double tail = windowPeak (out.left, onAgainAt, 72000 - onAgainAt);
            // 5 ms is shorter than the 15 ms fade, so the old tail is still there when the effect
            // comes back. After 20 ms the effect must come back empty and, with silent input, give
            // exact zeros.
            if (offMs < 15.0)
                EXPECT_GT (tail, 0.01) << "effect " << effect << ": still fading when switched back on";
            else
                EXPECT_EQ (tail, 0.0) << "effect " << effect;
        }
}

TEST (FxChain, EqBandsHaveTheirGainsAtTheirFrequencies)
{
    struct Case
    {
        int band; // 0 low, 1 mid, 2 high
        float gainDb;
        double probeHz, expectedDb;
    };
    // Shelves give half their gain at their corner; the peak gives all of it at its centre.
    for (const auto& c : { Case { 0, 12.0f, 120.0, 6.0 }, Case { 0, -12.0f, 120.0, -6.0 }, Case { 0, 12.0f, 25.0, 11.4 },
                           Case { 0, 12.0f, 7000.0, 0.0 }, Case { 1, 12.0f, 1500.0, 12.0 },
                           Case { 1, -15.0f, 1500.0, -15.0 }, Case { 1, 12.0f, 120.0, 0.1 },
                           Case { 2, 12.0f, 7000.0, 6.0 }, Case { 2, -9.0f, 7000.0, -4.5 },
                           Case { 2, 12.0f, 120.0, 0.0 } })
    {
        FxSettings settings;
        settings.eqOn = true;
        (c.band == 0 ? settings.eqLow : c.band == 1 ? settings.eqMid : settings.eqHigh) = c.gainDb;
        for (double fs : { 44100.0, 48000.0, 96000.0 })
            EXPECT_NEAR (gainDbAt (fs, settings, c.probeHz), c.expectedDb, 0.6)
                << "band " << c.band << " " << c.gainDb << " dB at " << c.probeHz << " Hz, fs " << fs;
    }
}

TEST (FxChain, DriveHoldsThePowerOfItsInput)
{
    for (float drive : { 0.0f, 12.0f, 36.0f })
    {
        FxSettings settings;
        settings.driveOn = true;
        settings.drive = drive;
        settings.warmth = 0.5f;
        // The input sine's RMS, 0.2/sqrt(2), is about -17.0 dB; the output RMS must stay within 1
        // dB of it at each drive setting.
        const double inDb = 20.0 * std::log10 (0.2 / std::sqrt (2.0));
        FxChain chain;
        chain.prepare (48000.0);
        const auto out = run (chain, stereo (test::makeSine (220.0, 48000.0, 48000, 0.2f)), settings);
        EXPECT_NEAR (test::rmsDb (test::slice (out.left, 24000, 24000)), inDb, 1.0) << drive;
    }
}

TEST (FxChain, ReverbDryLevelJumpWhenSwitchedOn)
{
    // The reverb scales the dry level by 2: switching it on raises the dry sound by 20 log10(2 - mix) dB.
    for (float mix : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        FxSettings settings;
        settings.reverbOn = true;
        settings.reverbMix = mix;
        FxChain chain;
        chain.setSettings (settings);
        chain.prepare (48000.0);
        // A full-scale impulse at 4800, with the reverb on from prepare, so sample 4800 carries
        // only the dry part.
        const auto out = run (chain, impulse (9600, 4800, 1.0f), settings);
        const double jumpDb = 20.0 * std::log10 (std::abs (out.left[4800]));
        std::cout << "reverb mix " << mix << ": dry level " << jumpDb << " dB\n";
        // Worked values: mix 0 doubles the dry level (+6.02 dB) and mix 1 leaves it at 0 dB.
        EXPECT_NEAR (jumpDb, 20.0 * std::log10 (2.0 - mix), 0.01) << mix;
    }
}

TEST (FxChain, NonFiniteInputGivesFiniteOutput)
{
    FxChain chain;
    chain.prepare (48000.0);
    auto in = stereo (test::makeSungVowel (200.0, 48000.0, 48000));
    // NaN every 997 samples on the left, and -infinity 3 samples later on the right, up to sample
    // 24000.
    for (size_t i = 100; i < 24000; i += 997)
    {
        in.left[i] = std::numeric_limits<float>::quiet_NaN();
        in.right[i + 3] = -std::numeric_limits<float>::infinity();
    }
    const auto out = run (chain, in, everyEffectOn());
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    // After the bad samples stop, the chain must produce sound again: the peak from 40000 to 48000
    // is above 0.05.
    EXPECT_GT (test::peak (test::slice (out.left, 40000, 8000)), 0.05);
}

TEST (FxChain, BlockSizeDoesNotChangeTheSound)
{
    const auto settings = everyEffectOn();
    const auto in = Stereo { test::makeSungVowel (180.0, 48000.0, 24000), test::makeNoise (24000, 0.2f, 9) };
    auto render = [&] (int block)
    {
        FxChain chain;
        chain.setSettings (settings);
        chain.prepare (48000.0);
        return run (chain, in, settings, block);
    };
    const auto reference = render (32);
    // Sizes from 1 to 4096 must all match the 32-sample render within 1e-5 at every sample, though
    // the settings never change.
    for (int block : { 1, 7, 64, 100, 4096 })
    {
        const auto out = render (block);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], reference.left[i], 1e-5f) << block << " at " << i;
            ASSERT_NEAR (out.right[i], reference.right[i], 1e-5f) << block << " at " << i;
        }
    }
}

TEST (FxChain, ProcessAllocatesNothing)
{
    // The sizes sit on both sides of multiples of 32 and reach 4096, the buffers' full length.
    const int sizes[] = { 1, 2, 3, 17, 31, 32, 33, 63, 64, 65, 127, 256, 480, 511, 1000, 1024, 2048, 4095, 4096 };
    std::vector<float> left (4096), right (4096);
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        FxChain chain;
        chain.prepare (fs);
        auto settings = everyEffectOn();
        const auto noise = test::makeNoise (4096, 0.5f, 1);
        // The counter is created after the buffers, the chain and the noise exist, so it covers
        // only the setSettings and process calls.
        test::AllocationCounter counter;
        for (int round = 0; round < 3; ++round)
            for (int n : sizes)
            {
                // Switching every effect off and on again also runs each slot's reset.
                settings.driveOn = settings.filterOn = settings.chorusOn = settings.delayOn = settings.reverbOn =
                    settings.eqOn = round != 1;
                // The cutoff changes on every call, from 200 to 5100 Hz, so filter coefficients
                // are redesigned inside the counted region.
                settings.cutoff = 200.0f + 100.0f * (float) (n % 50);
                std::copy (noise.begin(), noise.begin() + n, left.begin());
                std::copy (noise.begin(), noise.begin() + n, right.begin());
                chain.setSettings (settings);
                chain.process (left.data(), right.data(), n);
            }
        EXPECT_EQ (counter.count(), 0) << fs;
    }
}

} // namespace kestralum
