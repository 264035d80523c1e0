/*
 * Tests the processor's lead voice path through a harness. Each test builds a fresh harness and
 * sets parameters before prepare. It then runs a synthetic sung signal and measures a slice of the
 * left output taken after the start has settled. The checks are that pitch shift moves the
 * fundamental, input gain raises only the processed voice, and switching correction mid-note adds
 * no edge.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestralum
{
using test::ProcessorHarness;

namespace
{
constexpr double fs = 48000.0;

// Largest absolute difference between neighbouring samples in [from, to); from is raised to 1 so
// x[i - 1] stays in range. Example: {0, 0.5, 0.2} over 0..3 gives max(0.5, 0.3) = 0.5.
double largestStep (const std::vector<float>& x, int from, int to)
{
    double step = 0.0;
    for (int i = std::max (from, 1); i < to; ++i)
        step = std::max (step, (double) std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return step;
}
} // namespace

TEST (LeadVoiceChain, PitchShiftMovesTheVoiceBySemitones)
{
    for (float semitones : { 7.0f, -5.0f })
    {
        ProcessorHarness h (fs, 512);
        h.useLeadVoiceOnly();
        h.set ("correction", 0.0f);
        h.set ("pitchShift", semitones);
        h.prepare();
        const double sungHz = 220.0;
        const auto out = h.run (test::makeSungVowel (sungHz, fs, (int) (2.0 * fs)));
        // The shifted fundamental, looked for within three semitones of where it should be.
        const double expectedHz = sungHz * std::pow (2.0, semitones / 12.0);
        // The band 0.84..1.19 times the expected pitch is about 2^(±3/12). For +7 semitones, 220
        // Hz becomes about 329.6 Hz, searched from 277 to 392 Hz.
        const double hz = test::estimateFrequency (test::slice (out.left, (int) (0.8 * fs), (int) (1.0 * fs)), fs,
                                                   expectedHz * 0.84, expectedHz * 1.19);
        EXPECT_NEAR (test::centsBetween (hz, sungHz), semitones * 100.0, 5.0) << semitones;
    }
}

// Input sensitivity raises the voice that is processed, not the dry signal that "mix" fades to.
TEST (LeadVoiceChain, InputGainScalesTheVoiceButNotTheDrySignal)
{
    const auto voice = test::makeSungVowel (220.0, fs, (int) (1.5 * fs), 0.2f);
    const auto levelWith = [&voice] (float inputGainDb, float mix) {
        ProcessorHarness h (fs, 512);
        h.useLeadVoiceOnly();
        h.set ("inputGain", inputGainDb);
        h.set ("mix", mix);
        h.prepare();
        return test::rmsDb (test::slice (h.run (voice).left, (int) (0.5 * fs), (int) (1.0 * fs)));
    };
    // With mix at 1, the output follows the gained voice, so +6 dB in gives +6 dB out.
    EXPECT_NEAR (levelWith (6.0f, 1.0f) - levelWith (0.0f, 1.0f), 6.0, 0.3);
    // With mix at 0, the output is dry and must not move with the gain.
    EXPECT_NEAR (levelWith (6.0f, 0.0f) - levelWith (0.0f, 0.0f), 0.0, 0.01);
}

// Switching the correction on and off while a note is held, with an instant retune,
// must not put an edge into the voice larger than the voice's own.
TEST (LeadVoiceChain, CorrectionSwitchedMidPhraseMakesNoClick)
{
    const auto input = [] {
        std::vector<double> contour ((size_t) (3.0 * fs));
        for (size_t i = 0; i < contour.size(); ++i)
            contour[i] = 61.4 + 0.3 * std::sin (2.0 * 3.14159265 * 0.7 * (double) i / fs);
        return test::makeSungPhrase (contour, fs);
    }();

    const auto runWith = [&input] (bool toggle) {
        ProcessorHarness h (fs, 256);
        h.useLeadVoiceOnly();
        h.set ("retune", 0.0f);
        h.set ("correction", 0.0f);
        h.prepare();
        h.beforeBlock = [&h, toggle] (int start) {
            // 24064 is the first block start at or after 0.5 s (24000 samples). From there,
            // correction flips every 20 blocks, that is every 5120 samples.
            if (toggle && start >= 24064)
                h.set ("correction", (start / 256) % 40 < 20 ? 1.0f : 0.0f);
        };
        return h.run (input).left;
    };

    const auto steady = runWith (false);
    const auto toggled = runWith (true);
    const int from = (int) (0.5 * fs), to = (int) input.size();
    const double dryStep = largestStep (input, from - 1024, to - 1024);
    const double steadyStep = largestStep (steady, from, to);
    const double toggledStep = largestStep (toggled, from, to);
    // The toggled edge is bounded by both the dry input and the unswitched output.
    EXPECT_LT (toggledStep, 1.2 * dryStep);
    EXPECT_LT (toggledStep, 1.2 * steadyStep);
    // The voice must keep at least half its level, so quietness cannot pass as smoothness.
    EXPECT_GT (test::rms (test::slice (toggled, from, to - from)), 0.5 * test::rms (input));

    // The switching did move the voice.
    std::vector<float> difference (steady.size());
    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = toggled[i] - steady[i];
    EXPECT_GT (test::rms (test::slice (difference, from, to - from)), 0.1 * test::rms (input));
}

} // namespace kestralum
