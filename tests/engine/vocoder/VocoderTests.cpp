/*
 * Tests a vocoder that splits a modulator into log-spaced bands, follows each band's level and
 * imposes those levels on a carrier, writing a stereo pair. Most tests build a fresh Vocoder,
 * configure it with setParameters and prepare, and then push audio through run, which slices both
 * inputs into blocks. Where one instance serves several trials, reset clears its state between
 * them. The checks cover band centres and counts, which rates take the high-quality path, level
 * meters, stereo width, the air and unvoiced paths, allocation-free processing, non-finite input,
 * and a follower that reuses another instance's analysis.
 */
#include "engine/vocoder/Vocoder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum
{
namespace
{
// Double-precision pi for the Hann window and the tone correlation in toneShare.
constexpr double pi = 3.141592653589793238463;

// One output buffer per channel, each sized to the modulator.
struct Stereo
{
    std::vector<float> left, right;
};

// Feeds both inputs through process in blocks of blockSize, with a shorter last block: 14400
// samples at 256 give 56 full blocks and one of 64. The carrier is read at the same offsets, so it
// must be at least as long as the modulator.
Stereo run (Vocoder& vocoder, const std::vector<float>& modulator, const std::vector<float>& carrier,
            int blockSize = 256)
{
    Stereo out { std::vector<float> (modulator.size()), std::vector<float> (modulator.size()) };
    for (size_t start = 0; start < modulator.size(); start += (size_t) blockSize)
    {
        // Clamps the final block to the samples that remain.
        const int n = (int) std::min ((size_t) blockSize, modulator.size() - start);
        vocoder.process (modulator.data() + start, carrier.data() + start, out.left.data() + start,
                         out.right.data() + start, n);
    }
    return out;
}

// Default settings with only the band count changed.
VocoderSettings withBands (int bands)
{
    VocoderSettings s;
    s.bands = bands;
    return s;
}

// Takes a by value and adds b element by element; b must be at least as long as a.
std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// RMS of the last seconds of v, after the envelopes have settled: 0.25 s at 48 kHz is 12000
// samples, so v must hold at least that many.
double tail (const std::vector<float>& v, double sampleRate, double seconds = 0.25)
{
    const int n = (int) (seconds * sampleRate);
    return test::rms (test::slice (v, (int) v.size() - n, n));
}

// Share of a signal's power at one frequency.
double toneShare (const std::vector<float>& v, double frequency, double sampleRate)
{
    // Correlates the Hann-windowed signal with a cosine and a sine at the frequency, giving the
    // real and imaginary parts of one DFT bin.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) v.size());
        re += w * v[i] * std::cos (2.0 * pi * frequency * (double) i / sampleRate);
        im += w * v[i] * std::sin (2.0 * pi * frequency * (double) i / sampleRate);
    }
    // The Hann window's coherent gain is 0.5, so the amplitude is 2|X|/(0.5 N), and dividing by
    // sqrt 2 gives the RMS. A lone sine of amplitude 1 gives toneRms 0.707 and total 0.707, so its
    // share is 1.
    const double toneRms = std::sqrt (re * re + im * im) * 2.0 / (0.5 * (double) v.size()) / std::sqrt (2.0);
    const double total = test::rms (v);
    // A silent signal returns 0 rather than dividing by zero.
    return total > 0.0 ? (toneRms * toneRms) / (total * total) : 0.0;
}
} // namespace

TEST (Vocoder, BandCentresAreLogSpacedFrom80HzTo8500Hz)
{
    for (int bands : { 4, 16, 32 })
    {
        Vocoder vocoder;
        vocoder.setParameters (withBands (bands));
        vocoder.prepare (48000.0);
        ASSERT_TRUE (vocoder.isHighQuality());
        ASSERT_EQ (vocoder.getBandCount(), bands);
        // For 16 bands: log2(106.25)/16 ≈ 0.4207 octaves, so centre 0 is 80·2^0.2104 ≈ 92.6 Hz.
        const double spacing = std::log2 (8500.0 / 80.0) / bands;
        EXPECT_NEAR (vocoder.getOctavesPerBand(), spacing, 1.0e-12);
        for (int i = 0; i < bands; ++i)
            EXPECT_NEAR (vocoder.getCentre (i), 80.0 * std::exp2 ((i + 0.5) * spacing), 1.0e-3) << "band " << i;
        // Half a spacing outside the outermost centres lands on the 80 Hz and 8500 Hz edges.
        EXPECT_NEAR (vocoder.getCentre (0) * std::exp2 (-spacing / 2.0), 80.0, 1.0e-3);
        EXPECT_NEAR (vocoder.getCentre (bands - 1) * std::exp2 (spacing / 2.0), 8500.0, 0.01);
        // Slots above the band count must read exactly zero.
        for (int i = bands; i < Vocoder::maxBands; ++i)
            EXPECT_EQ (vocoder.getCentre (i), 0.0f);
    }
}

TEST (Vocoder, BiquadPathTopEdgeFollowsTheSampleRate)
{
    struct Case
    {
        double rate, top;
        bool highQuality;
    };
    // At 16 kHz the top edge is 6400 Hz, 0.4 of the rate, because 8500 Hz would sit above the 8
    // kHz Nyquist limit.
    for (auto c : { Case { 32000.0, 8500.0, false }, Case { 16000.0, 6400.0, false }, Case { 200000.0, 8500.0, false },
                    Case { 44100.0, 8500.0, true }, Case { 192000.0, 8500.0, true } })
    {
        Vocoder vocoder;
        vocoder.prepare (c.rate);
        EXPECT_EQ (vocoder.isHighQuality(), c.highQuality) << c.rate;
        // The default band count is read back rather than assumed.
        const int n = vocoder.getBandCount();
        const double spacing = vocoder.getOctavesPerBand();
        EXPECT_NEAR (spacing, std::log2 (c.top / 80.0) / n, 1.0e-12) << c.rate;
        EXPECT_NEAR (vocoder.getCentre (n - 1) * std::exp2 (spacing / 2.0), c.top, 0.01) << c.rate;
    }
}

TEST (Vocoder, SineAtABandCentreMakesThatBandTheLoudest)
{
    for (double fs : { 48000.0, 32000.0 })
    {
        Vocoder vocoder;
        vocoder.prepare (fs);
        const auto carrier = test::makeNoise ((int) (0.3 * fs), 0.3f, 99);
        for (int i = 0; i < 16; ++i)
        {
            // Clears the levels left by the previous band's sine.
            vocoder.reset();
            const auto modulator = test::makeSine (vocoder.getCentre (i), fs, (int) (0.3 * fs), 0.3f);
            run (vocoder, modulator, carrier);
            const float* levels = vocoder.getLevels();
            // Index of the largest of all maxBands levels; on a tie, std::max_element picks the
            // first.
            const auto loudest = std::max_element (levels, levels + Vocoder::maxBands) - levels;
            EXPECT_EQ (loudest, i) << fs << " Hz";
            if (vocoder.isHighQuality())
            {
                // 0.3/sqrt 2 ≈ 0.212, checked only on the high-quality path.
                EXPECT_NEAR (levels[i], 0.3 / std::sqrt (2.0), 0.03) << "band " << i; // the sine's RMS
            }
            // Slots from 16 up must be zero, so the test takes the default band count to be 16.
            for (int b = 16; b < Vocoder::maxBands; ++b)
                ASSERT_EQ (levels[b], 0.0f);
        }
    }
}

TEST (Vocoder, FewerBandsClearTheLevelsAboveWithoutAllocating)
{
    constexpr double fs = 48000.0;
    Vocoder vocoder;
    vocoder.setParameters (withBands (32));
    vocoder.prepare (fs);
    const auto modulator = test::makeNoise (4800, 0.3f, 5);
    run (vocoder, modulator, modulator);
    // Confirms that band 30 was lit, so the later zero checks prove the level was cleared.
    ASSERT_GT (vocoder.getLevel (30), 0.0f);

    std::vector<float> left (modulator.size()), right (modulator.size());
    test::AllocationCounter allocations;
    vocoder.setParameters (withBands (8));
    vocoder.process (modulator.data(), modulator.data(), left.data(), right.data(), (int) modulator.size());
    vocoder.setParameters (withBands (32));
    // The count goes to 32 and then to 4, so the clearing must follow the last setting.
    vocoder.setParameters (withBands (4));
    vocoder.reset();
    EXPECT_EQ (allocations.count(), 0);

    EXPECT_EQ (vocoder.getBandCount(), 4);
    for (int b = 4; b < Vocoder::maxBands; ++b)
    {
        EXPECT_EQ (vocoder.getLevel (b), 0.0f) << b;
        EXPECT_EQ (vocoder.getCentre (b), 0.0f) << b;
    }
}

TEST (Vocoder, SilentCarrierGivesSilence)
{
    for (double fs : { 48000.0, 32000.0 })
    {
        Vocoder vocoder;
        VocoderSettings s;
        // Sibilant noise is allowed in fully, yet the output must be exactly zero, not merely
        // quiet.
        s.unvoiced = 1.0f;
        vocoder.setParameters (s);
        vocoder.prepare (fs);
        const int n = (int) (0.5 * fs);
        // A vowel, then a hiss that drives the sibilance paths fully on.
        auto modulator = test::makeSungVowel (220.0, fs, n, 0.8f);
        const auto hiss = test::makeNoise (n / 2, 0.5f, 7);
        // Replaces the second half of the vowel with noise.
        std::copy (hiss.begin(), hiss.end(), modulator.begin() + n / 2);
        const auto out = run (vocoder, modulator, std::vector<float> ((size_t) n, 0.0f));
        EXPECT_EQ (test::peak (out.left), 0.0) << fs;
        EXPECT_EQ (test::peak (out.right), 0.0) << fs;
    }
}

TEST (Vocoder, WidthSpreadsEvenBandsLeftAndOddBandsRight)
{
    constexpr double fs = 48000.0;
    const int n = (int) (0.4 * fs);
    const auto carrier = test::makeNoise (n, 0.3f, 11);
    for (float width : { 0.0f, 1.0f })
    {
        Vocoder vocoder;
        VocoderSettings s;
        s.width = width;
        // Both sibilance paths are off, so only the band outputs reach the channels.
        s.unvoiced = 0.0f;
        s.sibilanceLevel = 0.0f;
        vocoder.setParameters (s);
        vocoder.prepare (fs);
        for (int i = 0; i < 16; ++i)
        {
            vocoder.reset();
            const auto out = run (vocoder, test::makeSine (vocoder.getCentre (i), fs, n, 0.3f), carrier);
            // Right over left in dB; a positive value leans right.
            const double leanDb = test::gainToDb (tail (out.right, fs) / tail (out.left, fs));
            if (width == 0.0f)
                EXPECT_EQ (out.left, out.right) << "band " << i;
            else // a band alone would lean by 10 log10 (0.85 / 0.15) = 7.5 dB
                EXPECT_NEAR (leanDb, i % 2 == 0 ? -7.5 : 7.5, 1.0) << "band " << i;
        }
    }
}

// High band above the low band by r dB: 0 at -6 dB and below, 1 at 0 dB and above,
// smooth in between. Seen through the air path, which passes the voice above 8.5 kHz.
TEST (Vocoder, AirFollowsTheSibilanceCurve)
{
    constexpr double fs = 48000.0;
    const int n = (int) (0.8 * fs);
    const auto high = test::makeSine (12000.0, fs, n, 0.1f);
    const std::vector<float> carrier ((size_t) n, 0.01f); // constant: opens the air gate, adds no band output

    // For r dB builds the low sine at 0.1/10^(r/20), so the 12 kHz sine sits r dB above it: r = 6
    // gives about 0.0501.
    const auto airFor = [&] (double ratioDb)
    {
        Vocoder vocoder;
        VocoderSettings s;
        s.unvoiced = 0.0f;
        vocoder.setParameters (s);
        vocoder.prepare (fs);
        const auto low = test::makeSine (200.0, fs, n, (float) (0.1 / std::pow (10.0, ratioDb / 20.0)));
        const auto out = run (vocoder, sum (high, low), carrier);
        return tail (out.left, fs);
    };

    // At +6 dB the curve is fully open, which sets the reference.
    const double full = airFor (6.0);
    ASSERT_GT (full, 0.01);
    for (double db : { -9.0, -6.5, -5.0, -4.0, -3.0, -2.0, -1.0, -0.5, 0.5, 3.0 })
    {
        // Smoothstep: -3 dB gives x = 0.5 and expects 0.5; -4 dB gives x = 1/3 and expects about
        // 0.259.
        const double x = std::clamp ((db + 6.0) / 6.0, 0.0, 1.0);
        const double expected = (3.0 - 2.0 * x) * x * x;
        EXPECT_NEAR (airFor (db) / full, expected, 0.02) << db << " dB";
    }
}

TEST (Vocoder, UnvoicedOneReplacesTheCarrierWithNoiseDuringSibilants)
{
    constexpr double fs = 48000.0;
    const int n = (int) (0.5 * fs);
    const auto hiss = test::makeNoise (n, 0.3f, 21); // white: far more level above 3.5 kHz than below 800 Hz
    // The share of this 4 kHz tone in the output shows how much of the carrier survives.
    const auto tone = test::makeSine (4000.0, fs, n, 0.3f);

    const auto shareFor = [&] (float unvoiced)
    {
        Vocoder vocoder;
        VocoderSettings s;
        s.unvoiced = unvoiced;
        s.sibilanceLevel = 0.0f;
        vocoder.setParameters (s);
        vocoder.prepare (fs);
        const auto out = run (vocoder, hiss, tone);
        // Only the second half is measured, after the envelopes settle.
        return toneShare (test::slice (out.left, n / 2, n / 2), 4000.0, fs);
    };

    EXPECT_GT (shareFor (0.0f), 0.5);
    EXPECT_LT (shareFor (1.0f), 0.01);
}

TEST (Vocoder, ProcessAllocatesNothing)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0, 32000.0 })
    {
        Vocoder vocoder;
        VocoderSettings s;
        s.bands = 32;
        s.shift = 12.0f;
        s.bandWidth = 3.0f;
        vocoder.setParameters (s);
        vocoder.prepare (fs);
        // The ratio is set once after prepare and stays for every block.
        vocoder.setRatio (2.0f);
        const auto modulator = test::makeNoise (8192, 0.3f, 1);
        const auto carrier = test::makeNoise (8192, 0.3f, 2);
        std::vector<float> left (8192), right (8192);

        test::AllocationCounter allocations;
        // The sizes include 1, 65 and 4096, and all of them fit within the 8192-sample buffers.
        for (int n : { 1, 32, 64, 65, 256, 4096 })
        {
            // The sign of the shift flips before each block, so every process call follows a
            // parameter change.
            s.shift = -s.shift;
            vocoder.setParameters (s);
            vocoder.process (modulator.data(), carrier.data(), left.data(), right.data(), n);
        }
        EXPECT_EQ (allocations.count(), 0) << fs;
        EXPECT_TRUE (std::isfinite (test::peak (left))) << fs;
    }
}

TEST (Vocoder, NonFiniteInputLeavesTheOutputFinite)
{
    for (double fs : { 48000.0, 32000.0 })
    {
        Vocoder vocoder;
        vocoder.prepare (fs);
        auto modulator = test::makeSungVowel (200.0, fs, 9600, 0.5f);
        auto carrier = test::makeNoise (9600, 0.3f, 3);
        // A NaN, +inf and -inf sit at different samples across the two inputs.
        modulator[100] = std::nanf ("");
        carrier[200] = INFINITY;
        modulator[300] = -INFINITY;
        const auto out = run (vocoder, modulator, carrier);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << fs << " Hz, sample " << i;
        // The last 50 ms must still carry signal, so the output recovers rather than staying
        // muted.
        EXPECT_GT (tail (out.left, fs, 0.05), 1.0e-4) << fs;
    }
}

// A vocoder that takes its modulator analysis from another one sounds exactly like one that
// does its own, through resets of either, a different leader input and band-count changes.
TEST (Vocoder, FollowingAnotherVocodersAnalysisChangesNoSample)
{
    constexpr double fs = 48000.0;
    constexpr int block = 32;
    const auto modulator = test::makeSungVowel (180.0, fs, 48000, 0.5f);
    const auto other = test::makeSungVowel (260.0, fs, 48000, 0.5f);
    const auto carrier = test::makeNoise (48000, 0.3f, 5);
    Vocoder leader, follower, reference;
    for (auto* v : { &leader, &follower, &reference })
    {
        v->prepare (fs);
        // Here prepare comes before setParameters, the reverse of the other tests.
        v->setParameters (withBands (32));
    }
    follower.followAnalysisOf (&leader);

    // The leader's output goes to scratch and is never checked.
    float scratch[2][block], outF[2][block], outR[2][block];
    // 1500 blocks of 32 samples cover all 48000 samples.
    for (int b = 0; b * block + block <= 48000; ++b)
    {
        const size_t at = (size_t) (b * block);
        // From block 300 the events run: follower and reference reset at 300; leader alone at 500;
        // all go to 16 bands at 600; all reset at 700; all return to 32 bands at 900.
        if (b == 300)
        {
            follower.reset();
            reference.reset();
        }
        if (b == 500)
            leader.reset();
        if (b == 600 || b == 900)
        {
            for (auto* v : { &leader, &follower, &reference })
                v->setParameters (withBands (b == 600 ? 16 : 32));
        }
        if (b == 700)
        {
            for (auto* v : { &leader, &follower, &reference })
                v->reset();
        }
        // From blocks 1000 to 1099 the leader hears a different vowel while the other two keep the
        // modulator.
        const auto& leaderInput = b >= 1000 && b < 1100 ? other : modulator;
        leader.process (leaderInput.data() + at, carrier.data() + at, scratch[0], scratch[1], block);
        follower.process (modulator.data() + at, carrier.data() + at, outF[0], outF[1], block);
        reference.process (modulator.data() + at, carrier.data() + at, outR[0], outR[1], block);
        // ASSERT_EQ demands bit-identical samples, not closeness.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < block; ++k)
                ASSERT_EQ (outF[c][k], outR[c][k]) << "block " << b << " channel " << c;
        // The level meters must match exactly too.
        for (int band = 0; band < Vocoder::maxBands; ++band)
            ASSERT_EQ (follower.getLevel (band), reference.getLevel (band)) << "block " << b;
    }
}
} // namespace kestralum
