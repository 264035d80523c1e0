#include "engine/harmony/HarmonyLayer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/Vowels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

// Bass and baritone voices (60 .. 110 Hz), whose partials lie closer together than the shifter's
// frame resolves. Measures, on a steady male /a/ (five formants, band-limited glottal source):
// - off-grid: the strongest spectral peak between 30 Hz and 5 kHz more than max (3 % f0, 8 Hz)
//   from every harmonic of the wanted pitch, in a 1 s Blackman-Harris FFT of the steady output,
//   in dB re the fundamental (the input itself reads below -85 dB);
// - pitch track: normalised autocorrelation over 20 ms frames every millisecond; "locked" from the
//   first frame after which every frame stays within 5 cents of the note, timed at the frame's
//   centre on the input's clock (output time less the latency); p90 is the 90th percentile of
//   |cents| over the frames of the steady part.
namespace kestralum
{
namespace
{
struct LowNote
{
    const char* name;
    int note;
    double cents; // how far off the note it is sung
};

// The four low notes, then A3 as the reference a voice above the low range sets.
const LowNote lowNotes[] = { { "C2", 36, 30.0 }, { "E2", 40, -22.0 }, { "F2", 41, -14.0 }, { "G2", 43, 38.0 },
                             { "A3", 57, 0.0 } };

double sungHz (const LowNote& n) { return test::midiToHz (n.note + n.cents / 100.0); }

struct LowCase
{
    int noteIndex;
    double sampleRate;
};

void PrintTo (const LowCase& c, std::ostream* os) { *os << lowNotes[c.noteIndex].name << "@" << c.sampleRate; }

std::vector<LowCase> notesAtRates (std::initializer_list<double> rates, int noteCount = 4)
{
    std::vector<LowCase> cases;
    for (double rate : rates)
        for (int i = 0; i < noteCount; ++i)
            cases.push_back ({ i, rate });
    return cases;
}

// Only the lead voice: scale mode, corrected at once and without its vibrato, both layers off.
void leadVoiceOnly (test::ProcessorHarness& h, float correction)
{
    h.useLeadVoiceOnly();
    h.set ("correctMode", 1.0f);
    h.set ("correction", correction);
    h.set ("keepVibrato", 0.0f);
    h.set ("retune", 0.0f);
    h.set ("laOn", 0.0f);
    h.set ("lbOn", 0.0f);
}

double centsOff (double hz, double targetHz) { return hz > 0.0 ? test::centsBetween (hz, targetHz) : 1.0e9; }

double percentile90 (std::vector<double> values)
{
    if (values.empty())
        return 1.0e9;
    for (auto& v : values)
        v = std::abs (v);
    std::sort (values.begin(), values.end());
    return values[(size_t) std::floor (0.9 * (double) (values.size() - 1))];
}

struct Tracked
{
    double lockMs;  // input clock, from the note's start
    double p90;     // cents, over the frames from steadyFrom on
};

// Pitch track of output samples [from, to) (output clock) against targetHz; noteStart is the
// note's start on the input clock, in samples.
Tracked track (const std::vector<float>& out, double rate, int latency, int from, int to, int noteStart, double targetHz,
               double steadyFromSeconds)
{
    const int hop = (int) (0.001 * rate), window = (int) (0.02 * rate);
    const auto pitches = test::trackPitch (out, rate, from, to, hop, window, targetHz);
    const double centreOffset = 0.5 * (window + rate / targetHz);
    int lockFrame = (int) pitches.size();
    for (int i = (int) pitches.size() - 1; i >= 0 && std::abs (centsOff (pitches[(size_t) i], targetHz)) <= 5.0; --i)
        lockFrame = i;
    std::vector<double> steady;
    for (size_t i = 0; i < pitches.size(); ++i)
        if (from + (double) i * hop + centreOffset - latency - noteStart >= steadyFromSeconds * rate)
            steady.push_back (centsOff (pitches[i], targetHz));
    const double lockSamples = from + lockFrame * hop + centreOffset - latency - noteStart;
    return { lockFrame < (int) pitches.size() ? 1000.0 * lockSamples / rate : 1.0e9, percentile90 (steady) };
}

// The last second of the output.
std::vector<float> steadySecond (const std::vector<float>& out, double rate)
{
    const int length = (int) rate;
    return test::slice (out, (int) out.size() - length, length);
}
} // namespace

class LowVoiceCorrection : public ::testing::TestWithParam<LowCase>
{
};

// Hard correction of a steady low vowel: the output locks onto the note within 60 ms and stays
// within a cent of it, as one harmonic tone with nothing off its grid within 40 dB of the fundamental.
TEST_P (LowVoiceCorrection, LocksAsOneCleanTone)
{
    const auto c = GetParam();
    const auto& note = lowNotes[c.noteIndex];
    test::ProcessorHarness h (c.sampleRate, 256);
    leadVoiceOnly (h, 1.0f);
    h.set ("scale", 0.0f);
    h.prepare();
    const int latency = h.processor->getLatencySamples();
    const auto input = test::makeMaleVowel (sungHz (note), c.sampleRate, (int) (1.5 * c.sampleRate) + latency);
    const auto out = h.run (input).left;

    const double targetHz = test::midiToHz (note.note);
    const auto tracked = track (out, c.sampleRate, latency, latency, (int) out.size(), 0, targetHz, 0.3);
    const double offGrid = test::offGridDb (steadySecond (out, c.sampleRate), c.sampleRate, targetHz);
    std::printf ("[ figures  ] %s%+.0fc @ %.0f Hz: lock %.1f ms, p90 %.2f c, off-grid %.1f dB\n", note.name, note.cents,
                 c.sampleRate, tracked.lockMs, tracked.p90, offGrid);
    EXPECT_LE (tracked.lockMs, 60.0);
    EXPECT_LE (tracked.p90, 1.0);
    EXPECT_LE (offGrid, -40.0);
}

namespace
{
// The lowest note also at the highest rate, where the frame is longest.
std::vector<LowCase> correctionCases()
{
    auto cases = notesAtRates ({ 44100.0, 48000.0, 96000.0 });
    cases.push_back ({ 0, 192000.0 });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (NotesAndRates, LowVoiceCorrection, ::testing::ValuesIn (correctionCases()));

class LowVoiceShift : public ::testing::TestWithParam<LowCase>
{
};

// "Pitch Shift" alone moves a low voice up to an octave either way: the fundamental lands within a
// cent of the wanted pitch, nothing off the new grid comes within 30 dB of it, and the spectral
// envelope (harmonic levels joined and smoothed over 1 kHz, level difference removed) stays
// within 3.5 dB RMS of the input's: A3 reads up to 3.2 dB on these shifts, and is in the table
// as the reference. The envelope is compared
// from 200 Hz up to 3.6 kHz, or for a shift down up to where the input's content (which falls
// away above 4 kHz) lands, less the kernel's reach: 3.6 kHz x ratio.
TEST_P (LowVoiceShift, LandsCleanWithTheFormantsKept)
{
    const auto c = GetParam();
    const auto& note = lowNotes[c.noteIndex];
    const double sung = sungHz (note);
    test::ProcessorHarness h (c.sampleRate, 256);
    leadVoiceOnly (h, 0.0f);
    h.prepare();
    const int latency = h.processor->getLatencySamples();
    const auto input = test::makeMaleVowel (sung, c.sampleRate, (int) (1.4 * c.sampleRate) + latency);
    const auto dryEnvelope = test::harmonicEnvelopeDb (steadySecond (input, c.sampleRate), c.sampleRate, sung, 4000.0);

    for (int semitones : { -12, -7, -5, 3, 7, 12 })
    {
        h.set ("pitchShift", (float) semitones);
        h.prepare();
        const auto out = h.run (input).left;
        const auto steady = steadySecond (out, c.sampleRate);
        const double wanted = sung * std::pow (2.0, semitones / 12.0);
        const double hz = test::estimateFundamental (steady, c.sampleRate, wanted / 1.2, wanted * 1.2);
        const double offGrid = test::offGridDb (steady, c.sampleRate, wanted);
        const auto wetEnvelope = test::harmonicEnvelopeDb (steady, c.sampleRate, wanted, 4000.0);
        const auto top = (size_t) (360.0 * std::min (1.0, std::pow (2.0, semitones / 12.0)));
        double mean = 0.0, square = 0.0;
        int count = 0;
        for (size_t i = 20; i <= top; ++i, ++count)
            mean += wetEnvelope[i] - dryEnvelope[i];
        mean /= count;
        for (size_t i = 20; i <= top; ++i)
            square += (wetEnvelope[i] - dryEnvelope[i] - mean) * (wetEnvelope[i] - dryEnvelope[i] - mean);
        const double envelopeRms = std::sqrt (square / count);
        std::printf ("[ figures  ] %s%+.0fc @ %.0f Hz, %+d st: %+.2f c, off-grid %.1f dB, envelope %.2f dB\n",
                     note.name, note.cents, c.sampleRate, semitones, test::centsBetween (hz, wanted), offGrid,
                     envelopeRms);
        EXPECT_LE (std::abs (test::centsBetween (hz, wanted)), 1.0) << semitones << " st";
        EXPECT_LE (offGrid, -30.0) << semitones << " st";
        EXPECT_LE (envelopeRms, 3.5) << semitones << " st";
    }
}

INSTANTIATE_TEST_SUITE_P (NotesAndRates, LowVoiceShift, ::testing::ValuesIn (notesAtRates ({ 44100.0, 48000.0 }, 5)));

// A "Voice" layer a fifth and an octave above and below a bass note: the same clean tone as the
// lead, rendered without a heap allocation.
TEST (LowVoiceLayer, HarmoniesOfABassNoteAreCleanTones)
{
    const double rate = 44100.0;
    const auto& note = lowNotes[1];
    const double sung = sungHz (note);
    const auto input = test::makeMaleVowel (sung, rate, (int) (1.4 * rate));
    for (int semitones : { -12, -7, 7, 12 })
    {
        HarmonyLayer layer;
        layer.prepare (rate);
        HarmonyLayerSettings settings;
        settings.gain = 1.0f;
        settings.unison = 1;
        layer.setSettings (settings);
        const auto sungNote = (float) test::hzToMidi (sung);
        std::vector<float> left (input.size()), right (input.size()), otherL (input.size()), otherR (input.size());
        test::AllocationCounter allocations;
        for (size_t pos = 0; pos < input.size(); pos += 32)
        {
            layer.setTarget (true, sungNote + (float) semitones, true, sungNote, (float) sung);
            const int n = (int) std::min ((size_t) 32, input.size() - pos);
            layer.process (input.data() + pos, nullptr, left.data() + pos, right.data() + pos, otherL.data() + pos,
                           otherR.data() + pos, n);
        }
        EXPECT_EQ (allocations.count(), 0) << semitones << " st";
        const double wanted = sung * std::pow (2.0, semitones / 12.0);
        const double offGrid = test::offGridDb (steadySecond (left, rate), rate, wanted);
        std::printf ("[ figures  ] layer %s%+.0fc, %+d st: off-grid %.1f dB\n", note.name, note.cents, semitones, offGrid);
        EXPECT_LE (offGrid, -30.0) << semitones << " st";
    }
}

// A baritone line from E2 up to E3 in C major, each note sung off pitch and joined by a short
// glide: under hard correction every note locks within 100 ms of its start and the steady parts
// read p90 within half a cent.
TEST (LowVoiceLine, EveryNoteOfALineFromE2ToE3Locks)
{
    const double rate = 48000.0;
    const int notes[] = { 40, 41, 43, 45, 47, 48, 50, 52 };
    const double detunes[] = { 25.0, -18.0, 12.0, -30.0, 20.0, -10.0, 35.0, -22.0 };
    const double noteSeconds = 0.5, glideSeconds = 0.04;
    test::ProcessorHarness h (rate, 256);
    leadVoiceOnly (h, 1.0f);
    h.set ("rootNote", 0.0f);
    h.set ("scale", 1.0f);
    h.prepare();
    const int latency = h.processor->getLatencySamples();

    const auto noteLength = (int) (noteSeconds * rate), glide = (int) (glideSeconds * rate);
    std::vector<double> contour ((size_t) (8 * noteLength + latency));
    for (size_t i = 0; i < contour.size(); ++i)
    {
        const int k = std::min (7, (int) i / noteLength), into = (int) i - k * noteLength;
        const double here = notes[k] + detunes[k] / 100.0;
        const double before = k > 0 ? notes[k - 1] + detunes[k - 1] / 100.0 : here;
        contour[i] = into < glide ? before + (here - before) * into / glide : here;
    }
    const auto out = h.run (test::makeMaleVowelLine (contour, rate)).left;

    // Every steady frame of every note, from 150 ms after the note's start (input clock) to its end.
    std::vector<double> frames;
    const int hop = (int) (0.001 * rate), window = (int) (0.02 * rate);
    for (int k = 0; k < 8; ++k)
    {
        const double targetHz = test::midiToHz (notes[k]);
        const int start = k * noteLength;
        const auto tracked = track (out, rate, latency, start + latency, start + noteLength + latency, start, targetHz, 0.15);
        std::printf ("[ figures  ] line note %d: lock %.1f ms, p90 %.2f c\n", notes[k], tracked.lockMs, tracked.p90);
        EXPECT_LE (tracked.lockMs, 100.0) << "note " << notes[k];
        const auto pitches = test::trackPitch (out, rate, start + latency + (int) (0.15 * rate) - window / 2,
                                               start + noteLength + latency, hop, window, targetHz);
        for (double p : pitches)
            frames.push_back (centsOff (p, targetHz));
    }
    const double p90 = percentile90 (frames);
    std::printf ("[ figures  ] line: p90 %.2f c\n", p90);
    EXPECT_LE (p90, 0.5);
}

} // namespace kestralum
