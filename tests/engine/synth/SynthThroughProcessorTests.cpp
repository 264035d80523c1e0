/*
 * Drives the whole audio processor through a test harness with MIDI and audio input, and checks
 * the synth's pitch, level and active voice count at the output. Each test builds a fresh harness,
 * calls synthOnly, adds its own settings, then calls prepare before any run. The pedal,
 * all-notes-off and excite tests call run twice on one harness, so the second run continues the
 * processor state left by the first. Pitch is read over a window that starts after the note onset
 * and is compared in cents to an expected frequency.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/ToneLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestralum
{
using test::ProcessorHarness;

namespace
{
// One rate serves both the harness and every seconds-to-samples conversion below, so window
// positions line up with the rendered output.
constexpr double fs = 48000.0;

// The synth alone at the output, as one clean sine per voice so its pitch reads exactly.
void synthOnly (ProcessorHarness& h)
{
    // Every call here comes before prepare, and each test adds its own settings after this one and
    // still before prepare.
    h.set ("gate", -90.0f);
    h.set ("mix", 1.0f);
    h.set ("voiceBlend", 0.0f);
    h.set ("synthBlend", 1.0f);
    h.set ("vocMix", 0.0f);
    h.set ("waveA", 0.0f);
    h.set ("oscMix", 0.0f);
    h.set ("unison", 1.0f);
    h.set ("subLevel", 0.0f);
    h.set ("attack", 1.0f);
}

// Silent input of seconds * fs samples, truncated, so 1.5 s gives 72000 samples; the output then
// comes from MIDI alone.
std::vector<float> silence (double seconds) { return std::vector<float> ((size_t) (seconds * fs), 0.0f); }

// Truncates toward zero, so 0.1 s is sample 4800 and 1.2 s is sample 57600.
int at (double seconds) { return (int) (seconds * fs); }

// Controller 64 on channel 1; the tests press it with 64 or 127 and lift it with 63.
juce::MidiMessage pedal (int value) { return juce::MidiMessage::controllerEvent (1, 64, value); }

// slice takes a start and a length, so the window is [from, to); for 1.2 to 1.5 s that is start
// 57600 and length 14400.
double levelDb (const std::vector<float>& out, double from, double to)
{
    return test::rmsDb (test::slice (out, at (from), at (to - from)));
}

double hzBetween (const std::vector<float>& out, double from, double to)
{
    // The frequency search is limited to 40 to 5000 Hz, which covers every expected pitch in these
    // tests.
    return test::estimateFrequency (test::slice (out, at (from), at (to - from)), fs, 40.0, 5000.0);
}

// Reads the voice count the processor publishes in its display state; the tests read it after run
// returns.
int activeVoices (ProcessorHarness& h) { return h.processor->displayState.activeVoices.load(); }
} // namespace

TEST (SynthThroughProcessor, NoteOctaveFineBendAndScaleLockSetThePitch)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int key;
        int bend; // 14-bit wheel value, 8192 = centre
        double expectedHz;
    };
    // The expected values follow equal temperament from A4 = 440 Hz. For example, fine +100 cents
    // is 440 * 2^(1/12) = 466.16 Hz, and a bend of 0 lands on 392.0 Hz, two semitones down. A bend
    // of 16383 is only 8191 steps above 8192, so it falls just short of two semitones up. With
    // scale lock on, root 0 and scale 1, key 61 is expected to sound C4 at 261.63 Hz instead of C
    // sharp at 277.18 Hz.
    const Case cases[] = {
        { "A4", {}, 69, 8192, 440.0 },
        { "octave up", { { "octave", 1.0f } }, 69, 8192, 880.0 },
        { "octave down", { { "octave", -1.0f } }, 69, 8192, 220.0 },
        { "fine +100 cents", { { "fine", 100.0f } }, 69, 8192, 466.1638 },
        { "bend down", {}, 69, 0, 391.9954 },
        { "bend up", {}, 69, 16383, 440.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0) },
        { "scale lock: C sharp plays C", { { "scaleLock", 1.0f }, { "rootNote", 0.0f }, { "scale", 1.0f } }, 61, 8192, 261.6256 },
        { "scale lock off", { { "scaleLock", 0.0f } }, 61, 8192, 277.1826 },
    };
    for (const auto& c : cases)
    {
        // A fresh harness for each case keeps one case's settings from carrying into the next.
        ProcessorHarness h (fs, 512);
        synthOnly (h);
        for (const auto& [id, value] : c.settings)
            h.set (id, value);
        h.prepare();
        juce::MidiBuffer midi;
        // The wheel is added ahead of the note-on at the same sample offset, so the note is
        // expected to start at the bent pitch.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.bend), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 100), 0);
        const auto out = h.run (silence (1.5), midi);
        // Measures from 0.5 to 1.5 s, skipping the onset, and allows 1 cent of error.
        EXPECT_NEAR (test::centsBetween (hzBetween (out.left, 0.5, 1.5), c.expectedHz), 0.0, 1.0) << c.name;
    }
}

TEST (SynthThroughProcessor, SustainPedalHoldsAt64AndReleasesAt63)
{
    ProcessorHarness h (fs, 512);
    synthOnly (h);
    h.prepare();
    juce::MidiBuffer first;
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // The pedal goes down at 0.1 s, before the note-off at 0.2 s, so the released key stays held.
    first.addEvent (pedal (64), at (0.1));
    first.addEvent (juce::MidiMessage::noteOff (1, 60), at (0.2));
    const auto held = h.run (silence (1.5), first);
    EXPECT_EQ (activeVoices (h), 1);
    EXPECT_GT (levelDb (held.left, 1.2, 1.5), -30.0);

    juce::MidiBuffer second;
    second.addEvent (pedal (63), 0);
    // The second run continues the same processor with the pedal still down. The 63 that arrives
    // at sample 0 must release the note, so the voice count is 0 and the last 0.3 s falls below
    // -120 dB.
    const auto released = h.run (silence (1.5), second);
    EXPECT_EQ (activeVoices (h), 0);
    EXPECT_LT (levelDb (released.left, 1.2, 1.5), -120.0);
}

// A chord that arrives with the very first block after prepareToPlay gets the stored polyphony,
// not the synth's default.
TEST (SynthThroughProcessor, FirstBlockChordGetsTheStoredPolyphony)
{
    ProcessorHarness h (fs, 512);
    synthOnly (h);
    h.set ("polyphony", 16.0f);
    h.prepare();
    juce::MidiBuffer chord;
    for (int i = 0; i < 16; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + 2 * i, (juce::uint8) 100), 0);
    h.run (silence (0.1), chord);
    EXPECT_EQ (activeVoices (h), 16);
}

TEST (SynthThroughProcessor, AllNotesOffClearsKeysAndKeepsThePedal)
{
    // Both controllers must give the same result: 120 and 123 are the MIDI all-sound-off and
    // all-notes-off messages.
    for (int controller : { 120, 123 })
    {
        ProcessorHarness h (fs, 512);
        synthOnly (h);
        h.prepare();
        juce::MidiBuffer first;
        first.addEvent (pedal (127), 0);
        first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        first.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        first.addEvent (juce::MidiMessage::controllerEvent (1, controller, 0), at (0.3));
        const auto cleared = h.run (silence (1.5), first);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (h.processor->displayState.heldNotes[i].load(), 0u) << controller;
        EXPECT_EQ (activeVoices (h), 0) << controller;
        EXPECT_LT (levelDb (cleared.left, 1.2, 1.5), -120.0) << controller;

        // The pedal is still down: a note released now keeps sounding.
        juce::MidiBuffer second;
        // Key 67 is G4, 391.9954 Hz, which is the pitch checked below.
        second.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
        second.addEvent (juce::MidiMessage::noteOff (1, 67), at (0.1));
        const auto sustained = h.run (silence (1.5), second);
        EXPECT_EQ (activeVoices (h), 1) << controller;
        EXPECT_NEAR (test::centsBetween (hzBetween (sustained.left, 0.5, 1.5), 391.9954), 0.0, 1.0) << controller;
    }
}

TEST (SynthThroughProcessor, ScaleLockNoteOffReleasesTheMappedNoteAndSharedNotesWaitForBothKeys)
{
    // Keys 60 and 61 both sound C under scale lock, released in either order.
    for (int firstOff : { 60, 61 })
    {
        ProcessorHarness h (fs, 512);
        synthOnly (h);
        h.set ("scaleLock", 1.0f);
        h.prepare();
        // The note-off order is swapped between the two passes.
        const int secondOff = firstOff == 60 ? 61 : 60;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), at (0.1));
        midi.addEvent (juce::MidiMessage::noteOff (1, firstOff), at (0.3));
        // The second note-off at 1.3 s must end C; by 2.2 s the output is silent and no voice is
        // active.
        midi.addEvent (juce::MidiMessage::noteOff (1, secondOff), at (1.3));
        const auto out = h.run (silence (2.5), midi);
        const std::string name = "first released " + std::to_string (firstOff);

        // Between the two note-offs C sounds on at its sustain level.
        EXPECT_NEAR (levelDb (out.left, 1.0, 1.3), levelDb (out.left, 0.35, 0.6), 0.5) << name;
        EXPECT_NEAR (test::centsBetween (hzBetween (out.left, 0.4, 1.3), 261.6256), 0.0, 1.0) << name;
        EXPECT_LT (levelDb (out.left, 2.2, 2.5), -120.0) << name;
        EXPECT_EQ (activeVoices (h), 0) << name;
    }
}

TEST (SynthThroughProcessor, ExciteMutesTheSynthWithoutVoice)
{
    for (float excite : { 0.0f, 1.0f })
    {
        ProcessorHarness h (fs, 512);
        synthOnly (h);
        // At excite 1 the held note must stay below -120 dB while the input is silent. At excite 0
        // the same note sounds above -30 dB.
        h.set ("excite", excite);
        h.prepare();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        const auto quiet = h.run (silence (1.0), midi);
        if (excite > 0.5f)
            EXPECT_LT (levelDb (quiet.left, 0.1, 1.0), -120.0);
        else
            EXPECT_GT (levelDb (quiet.left, 0.1, 1.0), -30.0);

        // A voice at the input wakes it.
        const auto sung = h.run (test::makeSungVowel (220.0, fs, at (1.0)));
        // The second run sends no MIDI, so the key from the first run is still down. A 220 Hz sung
        // vowel at the input must lift the output above -30 dB for both excite values.
        EXPECT_GT (levelDb (sung.left, 0.5, 1.0), -30.0) << excite;
    }
}

// The track voice plays the corrected pitch (61.4 sung, corrected to D) plus the pitch shift,
// until a key is held.
TEST (SynthThroughProcessor, TrackVoiceFollowsTheCorrectedVoiceUntilAKeyIsHeld)
{
    // The sung pitch is MIDI 61.4, expected to be corrected to D (62) and raised by the shift.
    // With shift 0 the track voice plays 293.66 Hz; with shift 7 it plays MIDI 69, 440 Hz.
    for (float shift : { 0.0f, 7.0f })
    {
        ProcessorHarness h (fs, 512);
        synthOnly (h);
        h.set ("voiceTrack", 1.0f);
        h.set ("correction", 1.0f);
        h.set ("retune", 0.0f);
        h.set ("pitchShift", shift);
        h.prepare();
        juce::MidiBuffer midi;
        // Key 48 (C3, 130.8128 Hz) is pressed halfway through the 3 s input. From there the output
        // must follow the key, not the voice, whatever the shift.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), at (1.5));
        const auto out = h.run (test::makeSungVowel (test::midiToHz (61.4), fs, at (3.0)), midi);

        const double trackHz = test::midiToHz (62.0 + shift);
        EXPECT_NEAR (test::centsBetween (hzBetween (out.left, 0.5, 1.5), trackHz), 0.0, 2.0) << shift;
        // Both slices are 1 s long; tracking starts at 0.5 s and keyHeld at 2.0 s.
        const auto tracking = test::slice (out.left, at (0.5), at (1.0));
        const auto keyHeld = test::slice (out.left, at (2.0), at (1.0));
        EXPECT_GT (test::toneLevelDb (tracking, trackHz, fs), -30.0) << shift;
        // The track pitch must drop at least 60 dB once the key is held, so the track voice is
        // replaced rather than mixed under the key.
        EXPECT_LT (test::toneLevelDb (keyHeld, trackHz, fs), test::toneLevelDb (tracking, trackHz, fs) - 60.0) << shift;
        EXPECT_NEAR (test::centsBetween (hzBetween (out.left, 2.0, 3.0), 130.8128), 0.0, 1.0) << shift;
    }
}

} // namespace kestralum
