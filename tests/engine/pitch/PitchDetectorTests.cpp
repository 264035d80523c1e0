#include "engine/pitch/PitchDetector.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "tests/support/Vowels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestralum
{
namespace
{
constexpr int kSubBlock = 32;

// Input samples per analysis once prepared: the analyses fall exactly at the
// end of each chunk of this size.
int samplesPerAnalysis (const PitchDetector& d) { return d.hop * d.decimation; }

int frameFillSamples (const PitchDetector& d) { return (d.maxLag + d.window) * d.decimation; }

// Feeds whole analysis chunks and returns voiced and pitch after each analysis.
struct Analysis
{
    bool voiced;
    float pitchHz;
    float confidence;
};

std::vector<Analysis> feedByAnalysis (PitchDetector& d, const std::vector<float>& input)
{
    std::vector<Analysis> out;
    const int chunk = samplesPerAnalysis (d);
    for (size_t pos = 0; pos + (size_t) chunk <= input.size(); pos += (size_t) chunk)
    {
        d.pushSamples (input.data() + pos, chunk);
        out.push_back ({ d.voiced, d.pitchHz, d.confidence });
    }
    return out;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (PitchDetector, GeometryFollowsTheRate)
{
    struct Case
    {
        double fs;
        int decimation, minLag, maxLag, window, hop, ringSize;
    };
    for (const auto& c : { Case { 44100.0, 2, 18, 368, 400, 121, 1024 },
                           Case { 48000.0, 2, 20, 400, 432, 132, 1024 },
                           Case { 96000.0, 4, 20, 400, 432, 132, 1024 },
                           Case { 88200.0, 4, 18, 368, 400, 121, 1024 } })
    {
        SCOPED_TRACE (c.fs);
        PitchDetector d;
        d.prepare (c.fs);
        EXPECT_EQ (d.decimation, c.decimation);
        EXPECT_EQ (d.minLag, c.minLag);
        EXPECT_EQ (d.maxLag, c.maxLag);
        EXPECT_EQ (d.window, c.window);
        EXPECT_EQ (d.hop, c.hop);
        EXPECT_EQ (d.ringSize, c.ringSize);
    }
}

TEST (PitchDetector, IgnoresSamplesUntilPrepared)
{
    PitchDetector d;
    const auto tone = test::makeSine (220.0, 44100.0, 44100, 0.5f);
    d.pushSamples (tone.data(), (int) tone.size());
    EXPECT_FALSE (d.voiced);
    EXPECT_EQ (d.pitchHz, 0.0f);
}

struct PitchCase
{
    double sampleRate;
    bool vowel;
    double hz;
};

void PrintTo (const PitchCase& c, std::ostream* os)
{
    *os << (c.vowel ? "vowel " : "sine ") << c.hz << " Hz at " << c.sampleRate;
}

class PitchDetectorAccuracy : public ::testing::TestWithParam<PitchCase>
{
};

// Every sub-block after the frame has filled must report the pitch within 5
// cents. The median of three still holds estimates from partly filled frames
// for two analyses after that, so checking starts one analysis later still.
TEST_P (PitchDetectorAccuracy, VoicedWithinFiveCents)
{
    const auto& p = GetParam();
    PitchDetector d;
    d.prepare (p.sampleRate);

    const int total = (int) (0.6 * p.sampleRate);
    const auto input = p.vowel ? test::makeSungVowel (p.hz, p.sampleRate, total, 0.5f)
                               : test::makeSine (p.hz, p.sampleRate, total, 0.5f);

    const int settled = frameFillSamples (d) + 3 * samplesPerAnalysis (d);
    double worstCents = 0.0;
    int checked = 0;
    for (int pos = 0; pos + kSubBlock <= total; pos += kSubBlock)
    {
        d.pushSamples (input.data() + pos, kSubBlock);
        if (pos + kSubBlock < settled)
            continue;
        ASSERT_TRUE (d.voiced) << "at sample " << pos;
        worstCents = std::max (worstCents, std::abs (test::centsBetween (d.pitchHz, p.hz)));
        ++checked;
    }
    EXPECT_GT (checked, 100);
    EXPECT_LT (worstCents, 5.0);
    EXPECT_GT (d.confidence, 0.8f);
}

std::vector<PitchCase> pitchCases()
{
    std::vector<PitchCase> cases;
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (bool vowel : { false, true })
            for (double hz : { 65.0, 82.4, 110.0, 196.0, 261.6, 440.0, 659.3, 880.0, 1000.0 })
                cases.push_back ({ fs, vowel, hz });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, PitchDetectorAccuracy, ::testing::ValuesIn (pitchCases()),
                          [] (const ::testing::TestParamInfo<PitchCase>& param)
                          {
                              const auto& c = param.param;
                              return std::string (c.vowel ? "Vowel" : "Sine") + std::to_string ((int) c.hz) + "Hz"
                                     + std::to_string ((int) c.sampleRate);
                          });

namespace
{
// Worst error, in cents, of the reported pitch over the steady part of a note
// (from 0.25 s on, when the formant resonances have rung in), fed in sub-blocks.
// With foldOctaves an estimate an octave away counts by its distance to that octave.
double worstSteadyCents (const test::VowelFormants& vowel, double hz, double fs, bool foldOctaves = false)
{
    PitchDetector d;
    d.prepare (fs);
    const int total = (int) (0.45 * fs);
    const auto input = test::makeVowel (vowel, hz, fs, total);
    double worst = 0.0;
    for (int pos = 0; pos + kSubBlock <= total; pos += kSubBlock)
    {
        d.pushSamples (input.data() + pos, kSubBlock);
        if (pos < (int) (0.25 * fs))
            continue;
        if (! d.voiced)
            return 1.0e9;
        double cents = test::centsBetween (d.pitchHz, hz);
        if (foldOctaves)
            cents -= 1200.0 * std::round (cents / 1200.0);
        worst = std::max (worst, std::abs (cents));
    }
    return worst;
}
} // namespace

// Male and female /a/, /i/, /u/ from 80 Hz to 1 kHz at odd pitches between
// semitones: the pitch the correction works from is exact to a cent.
TEST (PitchDetector, SteadyVowelsWithinOneCent)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        double worst = 0.0;
        for (const auto& vowel : test::vowelFormantSets())
            for (double note = 39.7; note <= 83.3; note += 2.3)
            {
                const double hz = test::midiToHz (note);
                const double cents = worstSteadyCents (vowel, hz, fs);
                EXPECT_LT (cents, 1.0) << vowel.name << " at " << hz << " Hz, " << fs;
                worst = std::max (worst, cents);
            }
        RecordProperty ("worstCentsAt" + std::to_string ((int) fs), std::to_string (worst));
    }
}

// A strong second harmonic on the first formant can make the first dip below
// the threshold the half period; read there, the pitch class is still right
// and the estimate must be as exact as at the period.
TEST (PitchDetector, BrightVowelIsExactEvenWhenReadAtTheOctave)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double cents : { -40.0, 0.0, 29.0, 45.0 })
        {
            const double hz = 440.0 * std::pow (2.0, cents / 1200.0);
            EXPECT_LT (worstSteadyCents (test::brightFemaleA(), hz, fs, true), 1.0) << hz << " Hz at " << fs;
        }
}

// The filtered, decimated frame and the normalised difference against a
// double-precision direct computation of the same definitions, on fixed-seed
// input: a vowel in light noise, whose analysis stops after the dip it found,
// and one in heavy noise, which shows no dip and needs every lag (at 32 kHz
// the lag range does not end on a whole pass of lags).
TEST (PitchDetector, MatchesDirectReference)
{
    for (double fs : { 32000.0, 44100.0, 96000.0 })
        for (float noise : { 0.05f, 0.3f })
        {
            SCOPED_TRACE (testing::Message() << fs << " noise " << noise);
            PitchDetector d;
            d.prepare (fs);

            auto input = test::makeNoise ((int) fs / 2, noise, 777);
            const auto tone = test::makeSungVowel (180.0, fs, (int) fs / 2, 0.4f);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] += tone[i];

            // Stop right after an analysis.
            const int analyses = 20;
            const int used = analyses * samplesPerAnalysis (d);
            d.pushSamples (input.data(), used);

            BiquadCoefficients c1, c2;
            const double cutoff = std::min (0.42 * d.decimatedRate, 9000.0);
            designLowPass (c1, fs, cutoff, 0.54);
            designLowPass (c2, fs, cutoff, 1.31);
            double s1[2] = {}, s2[2] = {};
            auto section = [] (const BiquadCoefficients& c, double (&z)[2], double x)
            {
                const double y = c.b0 * x + z[0];
                z[0] = c.b1 * x - c.a1 * y + z[1];
                z[1] = c.b2 * x - c.a2 * y;
                return y;
            };
            std::vector<double> decimated;
            for (int i = 0; i < used; ++i)
            {
                const double y = section (c2, s2, section (c1, s1, input[(size_t) i]));
                if ((i + 1) % d.decimation == 0)
                    decimated.push_back (y);
            }

            const int frameLength = d.maxLag + d.window;
            ASSERT_GE ((int) decimated.size(), frameLength);
            const double* frame = decimated.data() + decimated.size() - (size_t) frameLength;
            for (int i = 0; i < frameLength; ++i)
                ASSERT_NEAR (d.frame[(size_t) i], frame[i], 1.0e-4) << "frame index " << i;

            if (noise < 0.1f)
            {
                EXPECT_TRUE (d.voiced);
                EXPECT_LT (d.analysedLags, d.maxLag / 2);
            }
            else
            {
                EXPECT_EQ (d.analysedLags, d.maxLag);
            }
            double sum = 0.0;
            double worst = 0.0;
            for (int lag = 1; lag <= d.analysedLags; ++lag)
            {
                double diff = 0.0;
                for (int k = 0; k < d.window; ++k)
                    diff += (frame[k] - frame[k + lag]) * (frame[k] - frame[k + lag]);
                sum += diff;
                const double expected = sum > 0.0 ? lag * diff / sum : 1.0;
                worst = std::max (worst, std::abs (expected - d.cmnd[(size_t) lag]));
            }
            EXPECT_LT (worst, 1.0e-3);
            EXPECT_EQ (d.cmnd[0], 1.0f);
        }
}

TEST (PitchDetector, SilenceAndInputBelowTheFloorStayUnvoiced)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        PitchDetector d;
        d.prepare (fs);
        std::vector<float> silence ((size_t) fs, 0.0f);
        for (const auto& a : feedByAnalysis (d, silence))
            ASSERT_FALSE (a.voiced);

        // RMS 0.0021, under the 0.0025 floor.
        d.prepare (fs);
        for (const auto& a : feedByAnalysis (d, test::makeSine (220.0, fs, (int) fs, 0.003f)))
            ASSERT_FALSE (a.voiced);
        EXPECT_LT (d.rms, PitchDetector::kRmsFloor);

        // RMS 0.0028: just above it, tracked.
        d.prepare (fs);
        feedByAnalysis (d, test::makeSine (220.0, fs, (int) fs, 0.004f));
        EXPECT_TRUE (d.voiced);
        EXPECT_LT (std::abs (test::centsBetween (d.pitchHz, 220.0)), 5.0);
    }
}

// After the voice stops, the detector goes unvoiced after seven rejected
// analyses, not before; the frame has to empty first, so it cannot take longer
// than the frame's span plus those seven. The pitch is kept meanwhile.
TEST (PitchDetector, GoesUnvoicedWithinSevenAnalysesOfAnEmptyFrame)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (float after : { 0.0f, 0.002f })
        {
            SCOPED_TRACE (std::to_string (fs) + " tail amplitude " + std::to_string (after));
            PitchDetector d;
            d.prepare (fs);
            const int chunk = samplesPerAnalysis (d);
            const int toneLength = 40 * chunk;
            auto input = concat (test::makeSungVowel (247.0, fs, toneLength, 0.5f),
                                 test::makeSine (247.0, fs, 40 * chunk, after));
            const auto analyses = feedByAnalysis (d, input);

            ASSERT_TRUE (analyses[39].voiced);
            int firstUnvoiced = -1;
            for (int i = 40; i < (int) analyses.size(); ++i)
                if (! analyses[(size_t) i].voiced)
                {
                    firstUnvoiced = i - 40 + 1; // analyses since the voice stopped
                    break;
                }

            const int frameSpan = (d.maxLag + d.window + d.hop - 1) / d.hop;
            ASSERT_GT (firstUnvoiced, 0);
            EXPECT_GE (firstUnvoiced, 7);
            EXPECT_LE (firstUnvoiced, frameSpan + 7);
            EXPECT_LT (std::abs (test::centsBetween (analyses.back().pitchHz, 247.0)), 5.0);

            // Confidence falls by 0.7 per rejected analysis.
            const auto& last = analyses.back();
            const auto& before = analyses[analyses.size() - 2];
            EXPECT_NEAR (last.confidence, before.confidence * 0.7f, 1.0e-7f);
        }
}

TEST (PitchDetector, OctaveJumpIsIgnoredUntilTheMedianTakesIt)
{
    for (float jump : { 2.0f, 1.9f, 0.5f, 0.52f })
    {
        SCOPED_TRACE (jump);
        PitchDetector d;
        d.prepare (44100.0);
        for (int i = 0; i < 5; ++i)
            d.trackEstimate (220.0f, 0.9f);
        ASSERT_TRUE (d.voiced);
        const float confidence = d.confidence;

        // Three jumps change nothing at all; the fourth is accepted, but the
        // median of {220, 220, jumped} is still 220, so it takes a second round
        // of four: the pitch moves at the eighth analysis.
        std::vector<float> pitches;
        for (int i = 0; i < 8; ++i)
        {
            d.trackEstimate (220.0f * jump, 0.9f);
            pitches.push_back (d.pitchHz);
            if (i < 3)
            {
                EXPECT_EQ (d.confidence, confidence);
            }
        }
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (pitches[(size_t) i], 220.0f) << "analysis " << i + 1;
        EXPECT_EQ (pitches[7], 220.0f * jump);
    }
}

TEST (PitchDetector, OtherIntervalsPassTheMedianAfterTwoEstimates)
{
    for (float ratio : { 1.5f, 1.85f, 0.75f, 0.55f })
    {
        SCOPED_TRACE (ratio);
        PitchDetector d;
        d.prepare (44100.0);
        for (int i = 0; i < 5; ++i)
            d.trackEstimate (220.0f, 0.9f);
        d.trackEstimate (220.0f * ratio, 0.9f);
        EXPECT_EQ (d.pitchHz, 220.0f);
        d.trackEstimate (220.0f * ratio, 0.9f);
        EXPECT_EQ (d.pitchHz, 220.0f * ratio);
    }
}

TEST (PitchDetector, MedianTracking)
{
    PitchDetector d;
    d.prepare (44100.0);

    // A single outlier among steady estimates never reaches the output.
    for (float f : { 220.0f, 220.0f, 220.0f, 300.0f, 220.0f, 150.0f, 220.0f })
    {
        d.trackEstimate (f, 0.9f);
        EXPECT_EQ (d.pitchHz, 220.0f);
    }

    // Out-of-range or non-finite estimates count as rejected frames.
    const int silent = d.silentFrames;
    for (float f : { 50.0f, 1300.0f, std::numeric_limits<float>::quiet_NaN() })
        d.trackEstimate (f, 0.9f);
    EXPECT_EQ (d.silentFrames, silent + 3);
    EXPECT_EQ (d.pitchHz, 220.0f);

    // Voiced ends at the seventh rejection; the pitch stays.
    for (int i = 0; i < 3; ++i)
        d.trackRejected();
    EXPECT_TRUE (d.voiced);
    d.trackRejected();
    EXPECT_FALSE (d.voiced);
    EXPECT_EQ (d.pitchHz, 220.0f);

    // A pitch entering after silence is taken at once, even an octave away;
    // with two estimates the larger one wins.
    d.trackEstimate (440.0f, 0.9f);
    EXPECT_TRUE (d.voiced);
    EXPECT_EQ (d.pitchHz, 440.0f);
    d.trackEstimate (430.0f, 0.9f);
    EXPECT_EQ (d.pitchHz, 440.0f);
    d.trackEstimate (420.0f, 0.9f);
    EXPECT_EQ (d.pitchHz, 430.0f);
}

// On real audio the jump to the octave follows a fifth by at least the four
// analyses the guard holds back.
TEST (PitchDetector, OctaveJumpInAudioIsHeldBack)
{
    const double fs = 48000.0;
    auto analysesToFollow = [fs] (double to)
    {
        PitchDetector d;
        d.prepare (fs);
        const int chunk = samplesPerAnalysis (d);
        const auto input = concat (test::makeSungVowel (196.0, fs, 40 * chunk, 0.5f),
                                   test::makeSungVowel (to, fs, 40 * chunk, 0.5f));
        const auto analyses = feedByAnalysis (d, input);
        for (int i = 40; i < (int) analyses.size(); ++i)
            if (std::abs (test::centsBetween (analyses[(size_t) i].pitchHz, to)) < 10.0)
                return i - 40 + 1;
        return -1;
    };

    const int fifth = analysesToFollow (196.0 * 1.5);
    const int octave = analysesToFollow (392.0);
    ASSERT_GT (fifth, 0);
    ASSERT_GT (octave, 0);
    EXPECT_GE (octave, fifth + 4);
}

TEST (PitchDetector, BlockSizeDoesNotMatter)
{
    const double fs = 48000.0;
    const auto input = concat (test::makeSungVowel (150.0, fs, 24000, 0.5f), test::makeNoise (12000, 0.2f, 5));
    PitchDetector reference, cut;
    reference.prepare (fs);
    cut.prepare (fs);
    reference.pushSamples (input.data(), (int) input.size());

    std::uint32_t state = 42;
    for (size_t pos = 0; pos < input.size();)
    {
        state = state * 1664525u + 1013904223u;
        const int n = std::min (1 + (int) ((state >> 8) % 700), (int) (input.size() - pos));
        cut.pushSamples (input.data() + pos, n);
        pos += (size_t) n;
    }
    EXPECT_EQ (cut.voiced, reference.voiced);
    EXPECT_EQ (cut.pitchHz, reference.pitchHz);
    EXPECT_EQ (cut.confidence, reference.confidence);
    EXPECT_EQ (cut.rms, reference.rms);
}

TEST (PitchDetector, NoAllocationAfterPrepare)
{
    PitchDetector d;
    d.prepare (48000.0);
    const auto input = test::makeSungVowel (220.0, 48000.0, 48000, 0.5f);
    test::AllocationCounter counter;
    for (size_t pos = 0; pos + kSubBlock <= input.size(); pos += kSubBlock)
        d.pushSamples (input.data() + pos, kSubBlock);
    d.reset();
    d.pushSamples (input.data(), 4096);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (d.voiced);
}

TEST (PitchDetector, NonFiniteAndHugeInputGiveFiniteOutput)
{
    const double fs = 44100.0;
    PitchDetector d;
    d.prepare (fs);
    auto input = test::makeSungVowel (220.0, fs, (int) fs, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t i = 1000; i < input.size(); i += 977)
        input[i] = (i % 2) ? nan : -inf;
    for (size_t i = 8000; i < 9000; ++i)
        input[i] = nan;
    for (size_t i = 12000; i < 12100; ++i)
        input[i] = 3.0e38f;

    for (size_t pos = 0; pos + kSubBlock <= input.size(); pos += kSubBlock)
    {
        d.pushSamples (input.data() + pos, kSubBlock);
        ASSERT_TRUE (std::isfinite (d.pitchHz));
        ASSERT_TRUE (std::isfinite (d.confidence));
        ASSERT_TRUE (std::isfinite (d.rms));
    }

    // It recovers and tracks a clean voice afterwards.
    const auto clean = test::makeSungVowel (220.0, fs, (int) fs / 2, 0.5f);
    d.pushSamples (clean.data(), (int) clean.size());
    EXPECT_TRUE (d.voiced);
    EXPECT_LT (std::abs (test::centsBetween (d.pitchHz, 220.0)), 5.0);
}

TEST (PitchDetector, ResetForgetsThePitch)
{
    PitchDetector d;
    d.prepare (44100.0);
    const auto tone = test::makeSine (330.0, 44100.0, 22050, 0.5f);
    d.pushSamples (tone.data(), (int) tone.size());
    ASSERT_TRUE (d.voiced);

    d.reset();
    EXPECT_FALSE (d.voiced);
    EXPECT_EQ (d.pitchHz, 0.0f);
    EXPECT_EQ (d.confidence, 0.0f);
    std::vector<float> silence (22050, 0.0f);
    d.pushSamples (silence.data(), (int) silence.size());
    EXPECT_FALSE (d.voiced);
}

} // namespace kestralum
