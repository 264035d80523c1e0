#include "engine/KestralumAudioProcessor.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/ToneLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kestralum
{
using test::ProcessorHarness;

namespace
{
constexpr double fs = 48000.0;

int at (double seconds) { return (int) (seconds * fs); }

// The main vocoder alone at the output.
void vocoderOnly (ProcessorHarness& h, int source)
{
    h.set ("gate", -90.0f);
    h.set ("mix", 1.0f);
    h.set ("voiceBlend", 0.0f);
    h.set ("synthBlend", 0.0f);
    h.set ("vocMix", 1.0f);
    h.set ("vocSource", (float) source);
    h.set ("correction", 1.0f);
    h.set ("retune", 0.0f);
}

// Noise with its energy low in the spectrum: unpitched, and not taken for a sibilant.
std::vector<float> rumble (int numSamples)
{
    auto noise = test::makeNoise (numSamples, 0.5f, 777);
    float y = 0.0f;
    const float a = 1.0f - std::exp (-2.0f * 3.14159265f * 400.0f / (float) fs);
    for (auto& v : noise)
        v = (y += a * (v - y)) * 3.0f;
    return noise;
}
// The strongest spectral line within three semitones of a frequency. The noise-modulated
// vocoder smears its lines, so it is not searched for from the bottom of the spectrum.
double lineNear (const std::vector<float>& x, double hz)
{
    return test::estimateFrequency (x, fs, hz * 0.84, hz * 1.19);
}
} // namespace

// Before any pitch the buzz plays C3; once a vowel at 61.4 is sung it plays the corrected D4.
TEST (VocoderThroughProcessor, BuzzCarrierStartsOnC3AndFollowsTheCorrectedNote)
{
    ProcessorHarness h (fs, 512);
    vocoderOnly (h, 1);
    h.prepare();

    const auto noiseOut = h.run (rumble (at (2.0)));
    ASSERT_FALSE (h.processor->displayState.hasPitch.load());
    const auto noisePart = test::slice (noiseOut.left, at (0.5), at (1.5));
    ASSERT_GT (test::rmsDb (noisePart), -40.0);
    EXPECT_NEAR (test::centsBetween (lineNear (noisePart, 130.8128), 130.8128), 0.0, 5.0);
    // A line, standing out of the noise a semitone either side.
    for (double neighbour : { 123.4708, 138.5913 })
        EXPECT_GT (test::toneLevelDb (noisePart, 130.8128, fs), test::toneLevelDb (noisePart, neighbour, fs) + 15.0);

    const auto sungOut = h.run (test::makeSungVowel (test::midiToHz (61.4), fs, at (2.0)));
    ASSERT_TRUE (h.processor->displayState.hasPitch.load());
    const auto sungPart = test::slice (sungOut.left, at (0.5), at (1.5));
    EXPECT_NEAR (test::centsBetween (lineNear (sungPart, 293.6648), 293.6648), 0.0, 5.0);
    EXPECT_LT (test::toneLevelDb (sungPart, 130.8128, fs), test::toneLevelDb (sungPart, 293.6648, fs) - 40.0);
}

TEST (VocoderThroughProcessor, BandCountIsPublishedAndBandsBeyondItReadZero)
{
    ProcessorHarness h (fs, 512);
    vocoderOnly (h, 1);
    h.prepare();
    auto& display = h.processor->displayState;
    const auto voice = test::makeSungVowel (220.0, fs, at (0.3));
    for (int bands : { 4, 13, 32, 16 })
    {
        h.set ("vocBands", (float) bands);
        h.run (voice);
        EXPECT_EQ (display.numBands.load(), bands);
        int lit = 0;
        for (int b = 0; b < 32; ++b)
        {
            if (b >= bands)
                EXPECT_EQ (display.bandLevels[b].load(), 0.0f) << bands << " bands, band " << b;
            else if (display.bandLevels[b].load() > 0.0f)
                ++lit;
        }
        EXPECT_GE (lit, bands / 2) << bands;
    }
}

// With the mix at 0 the vocoder is skipped, yet the display shows the band count the knob sets.
TEST (VocoderThroughProcessor, BandCountFollowsTheKnobWhileTheMixIsZero)
{
    ProcessorHarness h (fs, 512);
    vocoderOnly (h, 1);
    h.set ("vocMix", 0.0f);
    h.prepare();
    auto& display = h.processor->displayState;
    const auto voice = test::makeSungVowel (220.0, fs, at (0.1));
    for (int bands : { 22, 4, 32, 9 })
    {
        h.set ("vocBands", (float) bands);
        h.run (voice);
        EXPECT_EQ (display.numBands.load(), bands);
        for (int b = 0; b < 32; ++b)
            EXPECT_EQ (display.bandLevels[b].load(), 0.0f) << bands << " bands, band " << b;
    }

    // Raising the mix keeps the count.
    h.set ("vocMix", 1.0f);
    h.run (voice);
    EXPECT_EQ (display.numBands.load(), 9);
}

TEST (VocoderThroughProcessor, SilentInputGivesSilenceWithEveryCarrier)
{
    for (int source : { 0, 1, 2 })
    {
        ProcessorHarness h (fs, 512);
        vocoderOnly (h, source);
        h.prepare();
        juce::MidiBuffer chord; // a sounding synth carrier
        for (int note : { 48, 55, 64 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        const auto out = h.run (std::vector<float> ((size_t) at (1.0), 0.0f), chord);
        EXPECT_EQ (test::peak (out.left), 0.0) << source;
        EXPECT_EQ (test::peak (out.right), 0.0) << source;
    }
}

// The carrier level scales the vocoder's output; the modulator level scales the band envelopes
// it imposes, which the output follows one to one.
TEST (VocoderThroughProcessor, CarrierAndModulatorLevelsScaleTheOutput)
{
    const auto voice = test::makeSungVowel (196.0, fs, at (1.5), 0.3f);
    const auto levelWith = [&voice] (const char* id, float db) {
        ProcessorHarness h (fs, 512);
        vocoderOnly (h, 1);
        h.set ("unvoiced", 0.0f);
        h.set (id, db);
        h.prepare();
        return test::rmsDb (test::slice (h.run (voice).left, at (0.5), at (1.0)));
    };
    const double reference = levelWith ("vocCarrier", 0.0f);
    EXPECT_NEAR (levelWith ("vocCarrier", -6.0f) - reference, -6.0, 0.1);
    EXPECT_NEAR (levelWith ("vocCarrier", 6.0f) - reference, 6.0, 0.1);
    EXPECT_NEAR (levelWith ("vocModulator", -6.0f) - reference, -6.0, 0.5);
}

// The buzz plays the corrected note plus the pitch shift: 61.4 sung, D, a fifth up is A.
TEST (VocoderThroughProcessor, BuzzCarrierFollowsThePitchShift)
{
    ProcessorHarness h (fs, 512);
    vocoderOnly (h, 1);
    h.set ("pitchShift", 7.0f);
    h.prepare();
    const auto out = h.run (test::makeSungVowel (test::midiToHz (61.4), fs, at (2.0)));
    const auto part = test::slice (out.left, at (0.8), at (1.2));
    EXPECT_NEAR (test::centsBetween (lineNear (part, 440.0), 440.0), 0.0, 5.0);
    EXPECT_LT (test::toneLevelDb (part, 293.6648, fs), test::toneLevelDb (part, 440.0, fs) - 40.0);
}

// At a mix of 0 nobody hears the main vocoder: it rests (its band display falls to zero) and,
// raised again, fades in without a click to the level of a vocoder that ran all along.
TEST (VocoderThroughProcessor, RestsAtMixZeroAndReturnsWithoutAClick)
{
    const auto voice = test::makeSungVowel (196.0, fs, at (2.0), 0.3f);
    const auto prepared = [] (float mix) {
        auto h = std::make_unique<ProcessorHarness> (fs, 512);
        vocoderOnly (*h, 1);
        h->set ("unvoiced", 0.0f);
        h->set ("vocMix", mix);
        h->prepare();
        return h;
    };
    const auto reference = prepared (1.0f)->run (voice);

    auto h = prepared (0.0f);
    int switchedAt = -1;
    h->beforeBlock = [&] (int start) {
        if (switchedAt < 0 && start >= at (1.0))
        {
            for (int b = 0; b < 32; ++b)
                ASSERT_EQ (h->processor->displayState.bandLevels[b].load(), 0.0f) << "band " << b;
            h->set ("vocMix", 1.0f);
            switchedAt = start;
        }
    };
    const auto out = h->run (voice);
    ASSERT_GT (switchedAt, 0);

    EXPECT_EQ (test::peak (test::slice (out.left, 0, switchedAt)), 0.0);
    const auto maxStep = [] (const std::vector<float>& v, int from, int length) {
        double m = 0.0;
        for (int i = from + 1; i < from + length; ++i)
            m = std::max (m, (double) std::abs (v[(size_t) i] - v[(size_t) i - 1]));
        return m;
    };
    const int heard = switchedAt + h->processor->getLatencySamples();
    EXPECT_LE (maxStep (out.left, heard - 64, at (0.1)), 1.1 * maxStep (reference.left, heard - 64, at (0.1)));
    EXPECT_NEAR (test::rmsDb (test::slice (out.left, heard + at (0.2), at (0.3))),
                 test::rmsDb (test::slice (reference.left, heard + at (0.2), at (0.3))), 0.5);
}

} // namespace kestralum
