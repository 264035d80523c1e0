#include "engine/KestralumAudioProcessor.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/Vowels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kestralum
{
using test::ProcessorHarness;

namespace
{
constexpr double fs = 48000.0;

// The lead voice alone, corrected at once and without its vibrato.
void leadVoiceOnly (ProcessorHarness& h)
{
    h.useLeadVoiceOnly();
    h.set ("keepVibrato", 0.0f);
    h.set ("retune", 0.0f);
}

// Pitch of the output between two times, in MIDI note units.
double noteBetween (const std::vector<float>& out, double fromSeconds, double toSeconds)
{
    const auto part = test::slice (out, (int) (fromSeconds * fs), (int) ((toSeconds - fromSeconds) * fs));
    return test::hzToMidi (test::estimateFundamental (part, fs, 60.0, 1500.0));
}

juce::MidiBuffer keysDown (const std::vector<int>& keys)
{
    juce::MidiBuffer midi;
    for (size_t i = 0; i < keys.size(); ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, keys[i], (juce::uint8) 100), (int) i);
    return midi;
}
} // namespace

// One processor prepared again at each rate: the voice lands on D each time.
TEST (VoiceCorrection, FullCorrectionLandsOnTheScaleNoteAtEveryRate)
{
    ProcessorHarness h (fs, 512);
    leadVoiceOnly (h);
    h.set ("correction", 1.0f);
    for (double rate : { 48000.0, 44100.0, 96000.0, 192000.0, 48000.0 })
    {
        h.sampleRate = rate;
        h.processor->setRateAndBufferSizeDetails (rate, h.blockSize);
        h.prepare();
        const auto out = h.run (test::makeSungVowel (test::midiToHz (61.4), rate, (int) (1.6 * rate)));
        const double hz = test::estimateFundamental (test::slice (out.left, (int) (0.6 * rate), (int) (1.0 * rate)), rate);
        EXPECT_NEAR (test::centsBetween (hz, 293.66), 0.0, 3.0) << rate;
        EXPECT_EQ (h.processor->displayState.targetNote.load(), 62.0f) << rate;
    }
}

// A bright female /a/ sung 29 cents sharp of A4, its second harmonic on the
// first formant: hard correction brings it to 440 Hz within a cent.
TEST (VoiceCorrection, HardCorrectionOfABrightVoiceLandsWithinACent)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ProcessorHarness h (rate, 512);
        leadVoiceOnly (h);
        h.set ("correction", 1.0f);
        h.prepare();
        const double sung = 440.0 * std::pow (2.0, 29.0 / 1200.0);
        const auto out = h.run (test::makeVowel (test::brightFemaleA(), sung, rate, (int) (1.4 * rate)));
        const double hz = test::estimateFundamental (test::slice (out.left, (int) (0.5 * rate), (int) (0.8 * rate)),
                                                     rate, 60.0, 1500.0);
        EXPECT_NEAR (test::centsBetween (hz, 440.0), 0.0, 1.0) << rate;
    }
}

// Sung note, settings and held keys against the note the voice comes out at.
TEST (VoiceCorrection, ModesKeysSwitchesAndScales)
{
    struct Case
    {
        const char* name;
        int mode; // 0 Auto, 1 Scale, 2 MIDI
        float correction;
        std::vector<int> keys; // pressed in this order
        int root, scale;
        int switches; // note switches on (bit 0 = C), -1 leaves them all on
        double sung, expected;
        int shownTarget; // DisplayState::targetNote
    };
    const Case cases[] = {
        { "auto, no keys, half strength", 0, 0.5f, {}, 0, 1, -1, 61.4, 61.7, 62 },
        { "auto, key held, strength ignored", 0, 0.0f, { 64 }, 0, 1, -1, 61.4, 64.0, 64 },
        { "auto, latest of two keys", 0, 1.0f, { 64, 57 }, 0, 1, -1, 61.4, 57.0, 57 },
        { "scale ignores keys", 1, 1.0f, { 64 }, 0, 1, -1, 61.4, 62.0, 62 },
        { "midi without keys leaves the voice", 2, 1.0f, {}, 0, 1, -1, 61.4, 61.4, -1 },
        { "midi with a key", 2, 1.0f, { 59 }, 0, 1, -1, 61.4, 59.0, 59 },
        { "midi with a key, half strength", 2, 0.5f, { 59 }, 0, 1, -1, 61.4, 60.2, 59 },
        { "root D major holds C sharp", 1, 1.0f, {}, 2, 1, -1, 61.4, 61.0, 61 },
        { "chromatic", 1, 1.0f, {}, 0, 0, -1, 61.4, 61.0, 61 },
        { "switches C and E only", 1, 1.0f, {}, 0, 1, (1 << 0) | (1 << 4), 61.4, 60.0, 60 },
        { "all switches off acts as all on", 1, 1.0f, {}, 0, 1, 0, 61.4, 62.0, 62 },
        { "minor pentatonic of A", 1, 1.0f, {}, 9, 11, -1, 65.7, 67.0, 67 },
    };
    static const char* const switchIds[] = { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF",
                                             "noteFs", "noteG", "noteGs", "noteA", "noteAs", "noteB" };

    for (const auto& c : cases)
    {
        ProcessorHarness h (fs, 512);
        leadVoiceOnly (h);
        h.set ("correctMode", (float) c.mode);
        h.set ("correction", c.correction);
        h.set ("rootNote", (float) c.root);
        h.set ("scale", (float) c.scale);
        if (c.switches >= 0)
            for (int i = 0; i < 12; ++i)
                h.set (switchIds[i], ((c.switches >> i) & 1) != 0 ? 1.0f : 0.0f);
        h.prepare();
        const auto out = h.run (test::makeSungVowel (test::midiToHz (c.sung), fs, (int) (1.8 * fs)), keysDown (c.keys));
        EXPECT_NEAR ((noteBetween (out.left, 0.8, 1.8) - c.expected) * 100.0, 0.0, 4.0) << c.name;
        EXPECT_EQ (h.processor->displayState.targetNote.load(), (float) c.shownTarget) << c.name;
        EXPECT_EQ (h.processor->displayState.keysSetNote.load(), ! c.keys.empty() && c.mode != 1) << c.name;
    }
}

// A steady note at 61.4 with the correction switched on at 1 s: the offset must grow
// towards +0.6 semitones as 1 - exp(-t / retune).
TEST (VoiceCorrection, RetuneIsTheTimeConstantOfTheApproach)
{
    for (float retuneMs : { 80.0f, 200.0f })
    {
        ProcessorHarness h (fs, 480);
        leadVoiceOnly (h);
        h.set ("correction", 0.0f);
        h.set ("retune", retuneMs);
        h.prepare();
        const int switchAt = 48000;
        h.beforeBlock = [&h, switchAt] (int start) {
            if (start == switchAt)
                h.set ("correction", 1.0f);
        };
        const auto out = h.run (test::makeSungVowel (test::midiToHz (61.4), fs, (int) (3.0 * fs)));
        const double latency = h.processor->getLatencySamples() / fs;

        // Fit log(remaining distance) against time over the part of the approach that is well measured.
        const double window = 0.03;
        double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;
        int points = 0;
        for (double t = 0.0; t < 4.0 * retuneMs * 0.001; t += 0.005)
        {
            const double centre = 1.0 + latency + t;
            const double remaining = 62.0 - noteBetween (out.left, centre - window / 2, centre + window / 2);
            const double fraction = remaining / 0.6;
            if (fraction < 0.15 || fraction > 0.85)
                continue;
            const double y = std::log (fraction);
            sumT += t;
            sumY += y;
            sumTT += t * t;
            sumTY += t * y;
            ++points;
        }
        ASSERT_GE (points, 5) << retuneMs;
        const double slope = (points * sumTY - sumT * sumY) / (points * sumTT - sumT * sumT);
        const double timeConstantMs = -1000.0 / slope;
        EXPECT_NEAR (timeConstantMs, retuneMs, 0.1 * retuneMs) << retuneMs;

        // And it arrives.
        EXPECT_NEAR ((noteBetween (out.left, 2.2, 3.0) - 62.0) * 100.0, 0.0, 3.0) << retuneMs;
    }
}

// A 5 Hz vibrato of +-40 cents around 61.4: "keepVibrato" 1 keeps it around D, 0 flattens it
// (as far as the detector's lag lets it).
TEST (VoiceCorrection, KeepVibratoKeepsTheVibratoAroundTheTarget)
{
    std::vector<double> contour ((size_t) (3.0 * fs));
    for (size_t i = 0; i < contour.size(); ++i)
        contour[i] = 61.4 + 0.4 * std::sin (2.0 * 3.14159265358979 * 5.0 * (double) i / fs);
    const auto input = test::makeSungPhrase (contour, fs);

    // Mean and spread, in MIDI note units, of the pitch over 20 ms windows every 10 ms.
    const auto track = [] (const std::vector<float>& x) {
        double sum = 0.0, squares = 0.0;
        int count = 0;
        for (double t = 1.2; t < 2.8; t += 0.01, ++count)
        {
            const double note = noteBetween (x, t, t + 0.02);
            sum += note;
            squares += note * note;
        }
        const double mean = sum / count;
        return std::make_pair (mean, std::sqrt (std::max (0.0, squares / count - mean * mean)));
    };
    const double sungSpread = track (input).second;

    for (float keep : { 0.0f, 1.0f })
    {
        ProcessorHarness h (fs, 512);
        leadVoiceOnly (h);
        h.set ("keepVibrato", keep);
        h.prepare();
        const auto [mean, spread] = track (h.run (input).left);
        EXPECT_NEAR ((mean - 62.0) * 100.0, 0.0, 3.0) << keep;
        if (keep > 0.5f)
            EXPECT_GT (spread, 0.9 * sungSpread);
        else
            EXPECT_LT (spread, 0.7 * sungSpread);
    }
}

// Singing 60 then 61.2 in C major: 62 is better than the held 60 by 40 cents.
TEST (VoiceCorrection, ToleranceCentsAndTimeHoldTheTarget)
{
    struct Case
    {
        float tolCents, tolTimeMs;
        double earlyExpected, lateExpected; // 0.05..0.2 s and 0.6..1.0 s after the move
    };
    const Case cases[] = {
        { 30.0f, 0.0f, 62.0, 62.0 },   // switches at once
        { 30.0f, 300.0f, 60.0, 62.0 }, // after 300 ms
        { 50.0f, 0.0f, 60.0, 60.0 },   // never: 40 cents is within the tolerance
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h (fs, 512);
        leadVoiceOnly (h);
        h.set ("correctMode", 1.0f);
        h.set ("tolCents", c.tolCents);
        h.set ("tolTime", c.tolTimeMs);
        h.prepare();
        std::vector<double> contour ((size_t) (2.2 * fs), 60.0);
        std::fill (contour.begin() + (long) (1.0 * fs), contour.end(), 61.2);
        const auto out = h.run (test::makeSungPhrase (contour, fs));
        const double move = 1.0 + h.processor->getLatencySamples() / fs;
        const std::string name = std::to_string (c.tolCents) + " cents, " + std::to_string (c.tolTimeMs) + " ms";
        EXPECT_NEAR ((noteBetween (out.left, 0.5, 1.0) - 60.0) * 100.0, 0.0, 4.0) << name;
        EXPECT_NEAR ((noteBetween (out.left, move + 0.05, move + 0.2) - c.earlyExpected) * 100.0, 0.0, 8.0) << name;
        EXPECT_NEAR ((noteBetween (out.left, move + 0.6, move + 1.0) - c.lateExpected) * 100.0, 0.0, 4.0) << name;
    }
}

} // namespace kestralum
