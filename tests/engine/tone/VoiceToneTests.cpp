/*
 * Drives VoiceTone through run, which feeds lead and dry inputs in 32-sample sub-blocks with an
 * update before each, and measures the stereo result in dB against the input sine. The tests pin
 * where the width taps land at each rate and check that zero width makes the channels identical.
 * They check how the unvoiced high band returns without pitch and fades with confidence, and the
 * brightness and presence gains at probe frequencies. They also cover how small a setting change
 * leaves output bit-identical, redesign on a new rate, finite output from non-finite input, and
 * that process allocates nothing.
 */
#include "engine/tone/VoiceTone.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestralum
{
namespace
{
// Holds the two output channels of one run, each as long as the lead input.
struct Stereo
{
    std::vector<float> left, right;
};

// Runs the tone in 32-sample sub-blocks, the way the voice chain drives it.
Stereo run (VoiceTone& tone, const VoiceToneSettings& settings, const std::vector<float>& lead,
            const std::vector<float>& dry)
{
    // dry is read at the lead's positions, so it must be at least as long as lead. When the length
    // is not a multiple of 32 the last sub-block is shorter: 4410 samples end with a 26-sample
    // block.
    Stereo out { std::vector<float> (lead.size()), std::vector<float> (lead.size()) };
    for (size_t start = 0; start < lead.size(); start += 32)
    {
        const int n = (int) std::min<size_t> (32, lead.size() - start);
        tone.update (settings);
        tone.process (lead.data() + start, dry.data() + start, out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

// Level of a slice in dB relative to a sine of the given peak amplitude, whose RMS is
// amplitude/√2. For amplitude 0.5 that reference is about 0.354, so an output sine of the same
// amplitude reads 0 dB.
double levelDb (const std::vector<float>& v, int start, int length, double amplitude)
{
    return test::gainToDb (test::rms (test::slice (v, start, length)) / (amplitude / std::sqrt (2.0)));
}
} // namespace

TEST (VoiceTone, WidthTapsFollowTheSampleRate)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        VoiceTone tone;
        tone.prepare (fs);
        // Tap delays are truncated to whole samples. At 48 kHz, 0.0113 s is 542.4 samples and
        // 0.0171 s is 820.8, giving the 542 and 820 checked just below.
        const int tapA = (int) (fs * 0.0113), tapB = (int) (fs * 0.0171);
        if (fs == 48000.0)
        {
            EXPECT_EQ (tapA, 542);
            EXPECT_EQ (tapB, 820);
            EXPECT_EQ (tone.getRingLength(), 1024);
        }

        VoiceToneSettings settings;
        settings.width = 1.0f;
        settings.unvoiced = 0.0f;
        const int n = (int) fs;
        // Half a second in, so at 48 kHz the impulse lands on sample 24000.
        const int impulseAt = n / 2; // width has settled by then
        std::vector<float> lead ((size_t) n, 0.0f), dry ((size_t) n, 0.0f);
        lead[(size_t) impulseAt] = 1.0f;
        const auto out = run (tone, settings, lead, dry);

        // Left minus right is the two taps' difference: +1 after tapA, -1 after tapB, nothing else.
        for (int i = impulseAt; i < n; ++i)
        {
            const float difference = out.left[(size_t) i] - out.right[(size_t) i];
            const float expected = i == impulseAt + tapA ? 1.0f : i == impulseAt + tapB ? -1.0f : 0.0f;
            ASSERT_NEAR (difference, expected, 1e-4f) << "fs " << fs << " sample " << i - impulseAt;
        }
        // At the impulse itself the lead appears on both channels at unity, so their sum is 2.
        EXPECT_NEAR (out.left[(size_t) impulseAt] + out.right[(size_t) impulseAt], 2.0f, 1e-4f);
    }
}

TEST (VoiceTone, WidthZeroGivesIdenticalChannels)
{
    VoiceTone tone;
    tone.prepare (48000.0);
    VoiceToneSettings settings;
    settings.width = 0.0f;
    const auto voice = test::makeSungVowel (220.0, 48000.0, 48000);
    const auto out = run (tone, settings, voice, voice);
    // The first 9600 samples (0.2 s) are skipped so only settled output is compared.
    for (size_t i = 9600; i < voice.size(); ++i)
        ASSERT_NEAR (out.left[i], out.right[i], 1e-6f) << i;
}

TEST (VoiceTone, UnvoicedHighBandReturnsOnlyWithoutAClearPitch)
{
    constexpr double fs = 48000.0;
    const int n = 24000;
    const std::vector<float> silence ((size_t) n, 0.0f);
    VoiceToneSettings settings;
    settings.width = 0.0f;
    settings.unvoiced = 0.5f;

    VoiceTone tone;
    tone.prepare (fs);
    // No pitch: the 8 kHz band comes back at twice "unvoiced", i.e. at unity; 200 Hz is filtered away.
    auto out = run (tone, settings, silence, test::makeSine (8000.0, fs, n, 0.5f));
    // Measured over the second half only, from sample 12000. 0 dB within 0.2 dB means the 8 kHz
    // sine leaves at its input amplitude.
    EXPECT_NEAR (levelDb (out.left, n / 2, n / 2, 0.5), 0.0, 0.2);
    tone.prepare (fs);
    out = run (tone, settings, silence, test::makeSine (200.0, fs, n, 0.5f));
    EXPECT_LT (levelDb (out.left, n / 2, n / 2, 0.5), -60.0);

    // A confident pitch fades it out within tens of milliseconds.
    settings.confidence = 1.0f;
    out = run (tone, settings, silence, test::makeSine (8000.0, fs, n, 0.5f));
    // The window starts 60 ms (2880 samples) into the run and covers 480 samples, 10 ms. This run
    // follows the 200 Hz one without a new prepare.
    EXPECT_LT (levelDb (out.left, (int) (0.06 * fs), 480, 0.5), -40.0);
}

TEST (VoiceTone, BrightnessAndPresenceShapeTheLeadVoice)
{
    constexpr double fs = 48000.0;
    const int n = 48000;
    struct Case
    {
        float brightness, presence;
        double probeHz, expectedDb;
    };
    for (const auto& c : { Case { 6.0f, 0.0f, 16000.0, 6.0 }, Case { 6.0f, 0.0f, 200.0, 0.0 },
                           Case { -9.0f, 0.0f, 16000.0, -9.0 }, Case { 0.0f, 6.0f, 3200.0, 6.0 },
                           Case { 0.0f, -12.0f, 3200.0, -12.0 }, Case { 0.0f, 6.0f, 200.0, 0.0 } })
    {
        VoiceTone tone;
        tone.prepare (fs);
        // Only brightness and presence vary; the other three fields are zero and the dry input is
        // silence, so the output is the shaped lead alone.
        VoiceToneSettings settings { c.brightness, c.presence, 0.0f, 0.0f, 0.0f };
        const auto out = run (tone, settings, test::makeSine (c.probeHz, fs, n, 0.25f), std::vector<float> ((size_t) n));
        // Brightness is probed at 16 kHz and presence at 3200 Hz, each expected to move the level
        // by its own dB value within 0.35 dB. 200 Hz stays at 0 dB under either.
        EXPECT_NEAR (levelDb (out.left, n / 2, n / 2, 0.25), c.expectedDb, 0.35)
            << c.brightness << " " << c.presence << " at " << c.probeHz;
    }
}

TEST (VoiceTone, SmallGainChangesCauseNoRedesign)
{
    const auto voice = test::makeSungVowel (180.0, 48000.0, 9600);
    const std::vector<float> silence (voice.size(), 0.0f);
    auto render = [&] (float laterBrightness)
    {
        VoiceTone tone;
        tone.prepare (48000.0);
        Stereo out { std::vector<float> (voice.size()), std::vector<float> (voice.size()) };
        for (size_t start = 0; start < voice.size(); start += 32)
        {
            // Brightness switches at sample 4800, halfway through; 9600 samples make exactly 300
            // full 32-sample blocks.
            VoiceToneSettings s { start < voice.size() / 2 ? 6.0f : laterBrightness, 3.0f, 0.5f, 0.3f, 0.0f };
            tone.update (s);
            tone.process (voice.data() + start, silence.data() + start, out.left.data() + start,
                          out.right.data() + start, 32);
        }
        return out.left;
    };
    // A later brightness 0.009 dB away gives bit-identical output while 0.02 dB away does not, so
    // the point where a change takes effect lies between the two.
    EXPECT_EQ (render (6.0f), render (6.009f));
    EXPECT_NE (render (6.0f), render (6.02f));
}

TEST (VoiceTone, PrepareAtANewRateRedesignsBothFilters)
{
    VoiceTone tone;
    VoiceToneSettings settings { 0.0f, 9.0f, 0.0f, 0.0f, 0.0f };
    tone.prepare (44100.0);
    // A short run at 44.1 kHz leaves filters designed for that rate before the rate changes.
    run (tone, settings, std::vector<float> (4410), std::vector<float> (4410));

    constexpr double fs = 96000.0;
    tone.prepare (fs);
    const int n = 96000;
    const auto out = run (tone, settings, test::makeSine (3200.0, fs, n, 0.25f), std::vector<float> ((size_t) n));
    // The settings are unchanged, so +9 dB at 3200 Hz at 96 kHz holds only if prepare itself
    // redesigned the presence filter for the new rate.
    EXPECT_NEAR (levelDb (out.left, n / 2, n / 2, 0.25), 9.0, 0.35);
}

TEST (VoiceTone, NonFiniteInputGivesFiniteOutput)
{
    VoiceTone tone;
    tone.prepare (48000.0);
    auto lead = test::makeSungVowel (200.0, 48000.0, 4800);
    auto dry = lead;
    // Puts a NaN in lead every 333 samples from 100, with an infinity in dry one sample later. The
    // last pair lands at 4762 and 4763, inside the 4800 samples.
    for (size_t i = 100; i < lead.size(); i += 333)
    {
        lead[i] = std::numeric_limits<float>::quiet_NaN();
        dry[i + 1] = std::numeric_limits<float>::infinity();
    }
    const auto out = run (tone, VoiceToneSettings {}, lead, dry);
    for (size_t i = 0; i < lead.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    // A peak above 0.05 shows the output was not simply muted to stay finite.
    EXPECT_GT (test::peak (out.left), 0.05);
}

TEST (VoiceTone, ProcessAllocatesNothing)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        VoiceTone tone;
        tone.prepare (fs);
        float lead[32] {}, dry[32] {}, left[32], right[32];
        test::AllocationCounter counter;
        for (int b = 0; b < 200; ++b)
        {
            // Settings change every block (brightness cycles 0 to 11, presence 0 to 6) and block
            // lengths run from 1 to 32, so any redesign happens inside the counted region.
            tone.update (VoiceToneSettings { (float) (b % 12), (float) (b % 7), 0.5f, 0.7f, 0.2f });
            tone.process (lead, dry, left, right, 1 + b % 32);
        }
        EXPECT_EQ (counter.count(), 0) << fs;
    }
}

} // namespace kestralum
