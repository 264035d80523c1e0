/*
 * Exercises Synth by rendering it in 32-sample sub-blocks through run, which can call a control
 * step before each sub-block, and then measuring pitch, level, stereo image, envelope state and
 * voice choice with the test support helpers. Each synth is prepared, then given settings, before
 * notes, track-voice updates and rendering. referenceVoice recomputes one MIDI voice from Synth's
 * static oscillator, envelope and random helpers, so the vector render can be compared sample by
 * sample. The SynthVoices and SynthTrackVoice fixtures each keep one prepared synth for a test's
 * sequence of calls.
 */
#include "engine/synth/Synth.h"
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
// Expectations below depend on this size, such as the 32 / 144 attack level and the first
// sub-block skipped after a gain change.
constexpr int subBlock = 32;

struct Output
{
    // carrier is the third buffer render fills; the carrier test relates it to left plus right.
    std::vector<float> left, right, carrier;
};

// Renders in processor-sized sub-blocks; eachBlock runs before every sub-block, like the processor's control step.
Output run (Synth& synth, int numSamples, const std::function<void()>& eachBlock = {})
{
    Output out;
    out.left.assign ((size_t) numSamples, 0.0f);
    out.right.assign ((size_t) numSamples, 0.0f);
    out.carrier.assign ((size_t) numSamples, 0.0f);
    for (int pos = 0; pos < numSamples; pos += subBlock)
    {
        // The last sub-block may be shorter: one second at 44.1 kHz is 1378 full blocks plus a
        // final block of 4 samples.
        const int len = std::min (subBlock, numSamples - pos);
        if (eachBlock)
            eachBlock();
        synth.render (out.left.data() + pos, out.right.data() + pos, len, out.carrier.data() + pos);
    }
    return out;
}

// One clean sine per voice: no detune, sub or noise, instant full envelope.
SynthSettings sineSettings()
{
    // Shape 0 is what the pitch tests measure as a single clean tone; oscMix 0 leaves oscillator B
    // out of the mix, as the reference formula shows.
    SynthSettings s;
    s.waveA = 0;
    s.waveB = 0;
    s.oscMix = 0.0f;
    s.unison = 1;
    s.detune = 0.0f;
    s.subLevel = 0.0f;
    s.noiseLevel = 0.0f;
    s.attack = 1.0f;
    s.decay = 1.0f;
    s.sustain = 1.0f;
    s.release = 50.0f;
    return s;
}

void prepareWith (Synth& synth, double sampleRate, const SynthSettings& settings)
{
    // Settings are applied after prepare, the order every test here keeps.
    synth.prepare (sampleRate);
    synth.setParameters (settings);
}

// Fundamental of the tone after its first 100 ms.
double measuredHz (const std::vector<float>& signal, double sampleRate)
{
    // Drops 100 ms at both the start and the end, and searches 50 Hz up to 0.45 of the sample
    // rate.
    const int skip = (int) (0.1 * sampleRate);
    return test::estimateFundamental (test::slice (signal, skip, (int) signal.size() - skip), sampleRate, 50.0,
                                      sampleRate * 0.45);
}

struct PitchCase
{
    const char* name;
    int note, octave;
    float fine, bendSemitones;
    double expectedNote;
};

// Lets gtest print a parameterised case by its name instead of its bytes.
void PrintTo (const PitchCase& c, std::ostream* os) { *os << c.name; }

class SynthPitch : public ::testing::TestWithParam<PitchCase>
{
};

// The processor's conversion of a 14-bit bend value.
float bendFromMidi (int value) { return (float) (value - 8192) / 8192.0f * 2.0f; }

TEST_P (SynthPitch, NoteOctaveFineAndBend)
{
    const auto& p = GetParam();
    // Each case must hold within half a cent at three sample rates.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto settings = sineSettings();
        settings.octave = p.octave;
        settings.fine = p.fine;
        Synth synth;
        prepareWith (synth, fs, settings);
        synth.setPitchBend (p.bendSemitones);
        synth.noteOn (p.note, 1.0f);
        const auto out = run (synth, (int) fs);
        EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), test::midiToHz (p.expectedNote)), 0.0, 0.5)
            << p.name << " at " << fs;
    }
}

// Full bend up is (16383 - 8192) / 8192 x 2 ≈ 1.99976 semitones, hence the 8191/8192 term; value 0
// gives exactly -2, so 67.
INSTANTIATE_TEST_SUITE_P (
    Cases, SynthPitch,
    ::testing::Values (PitchCase { "A4 is 440 Hz", 69, 0, 0.0f, 0.0f, 69.0 },
                       PitchCase { "octave up doubles", 69, 1, 0.0f, 0.0f, 81.0 },
                       PitchCase { "octave down halves", 69, -1, 0.0f, 0.0f, 57.0 },
                       PitchCase { "fine +100 cents is a semitone", 69, 0, 100.0f, 0.0f, 70.0 },
                       PitchCase { "fine -50 cents", 60, 0, -50.0f, 0.0f, 59.5 },
                       PitchCase { "full bend up", 69, 0, 0.0f, bendFromMidi (16383), 69.0 + 2.0 * 8191.0 / 8192.0 },
                       PitchCase { "full bend down", 69, 0, 0.0f, bendFromMidi (0), 67.0 }));

TEST (Synth, TopNoteAtTopOctaveStaysAtLimit)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto settings = sineSettings();
        // Octave +2 (24 semitones), fine +100 cents, bend +2 and note 127 add up to note 154, far
        // above any audible pitch.
        settings.octave = 2;
        settings.fine = 100.0f;
        Synth synth;
        prepareWith (synth, fs, settings);
        synth.setPitchBend (2.0f);
        synth.noteOn (127, 1.0f);
        const auto out = run (synth, (int) (fs / 2));
        const double hz = test::estimateFrequency (test::slice (out.left, (int) (fs / 10), (int) (fs / 4)), fs, 1000.0,
                                                   fs / 2);
        // At 192 kHz the top note lies below the limit and keeps its own pitch.
        const double unlimited = test::midiToHz (24.0 + 127.0 + 1.0 + 2.0);
        // Note 154 is about 59.7 kHz, so it is clamped to 0.45 fs (19845 Hz at 44.1 kHz); at 192
        // kHz the limit is 86.4 kHz and the note passes unclamped. The tolerance is 0.0005 fs,
        // about 22 Hz at 44.1 kHz.
        EXPECT_NEAR (hz, std::min (unlimited, 0.45 * fs), 0.0005 * fs) << fs;

        // The saw at the limit is still finite and bounded.
        settings.waveA = settings.waveB = 2;
        // Switches both oscillators to shape 2 on the note that is already sounding.
        synth.setParameters (settings);
        const auto saw = run (synth, 4096);
        EXPECT_LT (test::peak (saw.left), 1.0);
    }
}

TEST (Synth, EveryShapeHasItsNoteAsFundamentalAndNoOffset)
{
    constexpr double fs = 48000.0;
    // Every shape, 0 to 4, must put note 57 at 220 Hz and carry a DC offset below 1 % of its RMS.
    for (int shape = 0; shape < 5; ++shape)
    {
        auto settings = sineSettings();
        settings.waveA = settings.waveB = shape;
        Synth synth;
        prepareWith (synth, fs, settings);
        synth.noteOn (57, 1.0f);
        const auto out = run (synth, (int) fs);
        EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), 220.0), 0.0, 0.5) << "shape " << shape;
        const auto tail = test::slice (out.left, (int) (fs / 10), (int) (fs * 0.8));
        double mean = 0.0;
        for (float v : tail)
            mean += v;
        mean /= (double) tail.size();
        EXPECT_LT (std::abs (mean), 0.01 * test::rms (tail)) << "shape " << shape;
    }
}

TEST (Synth, SubOscillatorIsAnOctaveDown)
{
    constexpr double fs = 48000.0;
    auto settings = sineSettings();
    // With the sub at full level the measured fundamental falls to 220 Hz for note 69, one octave
    // below the sine's 440 Hz, since the sub runs at half the increment.
    settings.subLevel = 1.0f;
    Synth synth;
    prepareWith (synth, fs, settings);
    synth.noteOn (69, 1.0f);
    const auto out = run (synth, (int) fs);
    EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), 220.0), 0.0, 0.5);
}

TEST (Synth, VelocityScalesAmplitudeByItsCurve)
{
    constexpr double fs = 48000.0;
    auto levelAt = [] (float velocity)
    {
        Synth synth;
        prepareWith (synth, fs, sineSettings());
        synth.noteOn (69, velocity);
        const auto out = run (synth, (int) fs);
        return test::rms (test::slice (out.left, (int) (fs / 10), (int) (fs * 0.8)));
    };
    // Velocity maps to 0.65 v + 0.35: v = 1 gives 1 and v = 1/127 gives about 0.355, a ratio of
    // about 2.816, held to 0.5 %.
    const double expectedRatio = (1.0 * 0.65 + 0.35) / (1.0 / 127.0 * 0.65 + 0.35);
    EXPECT_NEAR (levelAt (1.0f) / levelAt (1.0f / 127.0f), expectedRatio, 0.005 * expectedRatio);
    // Full velocity, full envelope, one centred sine: 0.22 x 0.7071 peak.
    EXPECT_NEAR (levelAt (1.0f), 0.22 * 0.70710677 / std::sqrt (2.0), 0.002);
}

TEST (Synth, UnisonSpreadsTheStereoImageButNotThePitch)
{
    constexpr double fs = 48000.0;
    for (int unison = 1; unison <= 4; ++unison)
    {
        auto settings = sineSettings();
        settings.unison = unison;
        Synth synth;
        prepareWith (synth, fs, settings);
        synth.noteOn (69, 1.0f);
        const auto out = run (synth, (int) fs);
        // A single copy is panned to the centre, so both channels must be identical; more copies
        // are spread apart and the channels differ.
        if (unison == 1)
            EXPECT_EQ (out.left, out.right);
        else
            EXPECT_NE (out.left, out.right);
        // Detune 0: every copy at the same pitch.
        EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), 440.0), 0.0, 0.5) << unison;
    }

    // With detune the copies spread symmetrically: the strongest component stays within the spread.
    auto settings = sineSettings();
    settings.unison = 3;
    // With three copies the spread is -1, 0 and +1, putting the copies at -30, 0 and +30 cents;
    // the 31-cent tolerance covers whichever one the estimator finds.
    settings.detune = 30.0f;
    Synth synth;
    prepareWith (synth, fs, settings);
    synth.noteOn (69, 1.0f);
    const auto out = run (synth, (int) fs);
    EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), 440.0), 0.0, 31.0);
    EXPECT_NE (out.left, out.right);
}

TEST (Synth, MonoLegatoGlidesWithItsTimeConstantWithoutRetrigger)
{
    constexpr double fs = 48000.0;
    constexpr double glideMs = 500.0;
    auto settings = sineSettings();
    // One voice only, so the second note below is played legato in voice 0.
    settings.polyphony = 1;
    settings.glide = (float) glideMs;
    // After 0.5 s with a 100 ms decay the level sits at 0.5, so a restarted attack would show as a
    // rise above the steady RMS.
    settings.sustain = 0.5f; // a retrigger would rise towards 1
    settings.decay = 100.0f;
    Synth synth;
    prepareWith (synth, fs, settings);

    synth.noteOn (57, 1.0f);
    const auto before = run (synth, (int) (0.5 * fs));
    // Reference level from 0.3 s to 0.5 s, after the decay has settled.
    const double steadyRms = test::rms (test::slice (before.left, (int) (0.3 * fs), (int) (0.2 * fs)));
    EXPECT_NEAR (test::centsBetween (measuredHz (before.left, fs), 220.0), 0.0, 1.0);

    synth.noteOn (69, 1.0f); // legato: key 57 still down
    EXPECT_EQ (synth.getVoice (0).note, 69);
    // The legato note changes the pitch while the envelope stays in sustain.
    EXPECT_EQ (synth.getVoice (0).envelope.state, AdsrEnvelope::sustain);
    const auto after = run (synth, (int) (2.5 * fs));

    // No envelope dip or bump: 40 ms windows stay at the steady level.
    const int window = (int) (0.04 * fs);
    // Twenty-five 40 ms windows (1920 samples each) over the first second, each within 3 % of the
    // steady level.
    for (int start = 0; start + window <= (int) fs; start += window)
        EXPECT_NEAR (test::rms (test::slice (after.left, start, window)) / steadyRms, 1.0, 0.03) << start;

    // Pitch follows 69 - 12 exp(-t / glide), measured in 85 ms windows.
    const int frame = 4096;
    for (double t : { 0.25, 0.5, 1.0, 2.0 })
    {
        // A 4096-sample frame (about 85 ms) centred on t; at t = 0.5 the expected note is 69 -
        // 12/e ≈ 64.59.
        const int centre = (int) (t * fs);
        const double hz = test::estimateFrequency (test::slice (after.left, centre - frame / 2, frame), fs, 100.0, 1000.0);
        const double expectedNote = 69.0 - 12.0 * std::exp (-t * 1000.0 / glideMs);
        EXPECT_NEAR (test::centsBetween (hz, test::midiToHz (expectedNote)), 0.0, 10.0) << "t = " << t;
    }

    // Once the keys are up, the next key starts a new attack.
    synth.noteOff (57);
    synth.noteOff (69);
    // 50 ms at a 50 ms release lets the voice wind down before the next key.
    run (synth, (int) (0.05 * fs));
    synth.noteOn (64, 1.0f);
    EXPECT_EQ (synth.getVoice (0).envelope.state, AdsrEnvelope::attack);
}

TEST (Synth, GlideStartsFromThePreviousNote)
{
    constexpr double fs = 48000.0;
    auto settings = sineSettings();
    settings.glide = 100.0f;
    Synth synth;
    prepareWith (synth, fs, settings);
    synth.noteOn (60, 1.0f);
    // Right after prepare there is no earlier pitch, so the first note starts at its own value.
    EXPECT_FLOAT_EQ (synth.getVoice (0).currentNote, 60.0f); // nothing to glide from after prepare
    run (synth, 4800);
    synth.noteOn (72, 1.0f);
    EXPECT_EQ (synth.getVoice (1).note, 72);
    // The new note goes to voice 1 but starts from the previous note, 60, and glides from there.
    EXPECT_FLOAT_EQ (synth.getVoice (1).currentNote, 60.0f);
    run (synth, (int) (0.1 * fs));
    // 100 ms is one glide time constant: 72 - 12/e ≈ 67.59.
    EXPECT_NEAR (synth.getVoice (1).currentNote, 72.0f - 12.0f * std::exp (-1.0f), 0.01f);
}

class SynthVoices : public ::testing::Test
{
protected:
    static constexpr double fs = 48000.0;

    void SetUp() override
    {
        settings = sineSettings();
        // A 200 ms release keeps released voices sounding through the steps that follow.
        settings.release = 200.0f;
        prepareWith (synth, fs, settings);
    }

    void playEight()
    {
        // Notes 60 to 67 land in voices 0 to 7 in order, which the voice indices in the tests
        // below assume.
        for (int i = 0; i < 8; ++i)
            synth.noteOn (60 + i, 1.0f);
        run (synth, 960);
    }

    // Linear search over every voice slot; -1 when no voice has that note.
    int voiceOf (int note) const
    {
        for (int i = 0; i < Synth::numVoices; ++i)
            if (synth.getVoice (i).note == note)
                return i;
        return -1;
    }

    SynthSettings settings;
    Synth synth;
};

TEST_F (SynthVoices, NinthNoteTakesTheOldestWhenAllAreHeld)
{
    playEight();
    // All eight voices allowed here are held, so the next notes must steal the oldest, voice 0 and
    // then voice 1, without raising the counts.
    EXPECT_EQ (synth.countActiveVoices(), 8);
    synth.noteOn (80, 1.0f);
    EXPECT_EQ (voiceOf (80), 0);
    synth.noteOn (81, 1.0f);
    EXPECT_EQ (voiceOf (81), 1);
    EXPECT_EQ (synth.countActiveVoices(), 8);
    EXPECT_EQ (synth.getHeldCount(), 8);
}

TEST_F (SynthVoices, ReleasingVoiceWithLowestLevelIsTakenBeforeHeldOnes)
{
    playEight();
    synth.noteOff (63);
    run (synth, 4800);
    synth.noteOff (65);
    run (synth, 480);
    // Voice 3 was released 5280 samples earlier than voice 5 and so sits lower in its release.
    ASSERT_LT (synth.getVoice (3).envelope.level, synth.getVoice (5).envelope.level);

    synth.noteOn (80, 1.0f);
    EXPECT_EQ (voiceOf (80), 3);
    synth.noteOn (81, 1.0f);
    EXPECT_EQ (voiceOf (81), 5);
    synth.noteOn (82, 1.0f);
    // With both released voices taken, the next steal falls on the oldest held voice.
    EXPECT_EQ (voiceOf (82), 0); // no voice left in release: the oldest
}

TEST_F (SynthVoices, IdleVoiceComesBeforeReleasingOnes)
{
    playEight();
    synth.noteOff (66);
    // One second is far past the 200 ms release, so voice 6 goes idle and its note becomes -1.
    run (synth, (int) fs); // voice 6 has finished
    synth.noteOff (61);
    run (synth, 48);
    EXPECT_EQ (synth.getVoice (6).note, -1);
    synth.noteOn (80, 1.0f);
    // The idle voice 6 wins over voice 1, which is still releasing.
    EXPECT_EQ (voiceOf (80), 6);
}

TEST_F (SynthVoices, SameKeyReusesItsVoiceAndRisesFromItsLevel)
{
    synth.noteOn (60, 1.0f);
    synth.noteOn (62, 1.0f);
    run (synth, 960);
    synth.noteOff (60);
    run (synth, 4800);
    const float levelBefore = synth.getVoice (0).envelope.level;
    // After 100 ms of a 200 ms release the level must sit strictly between the ends, so the rise
    // below can be seen.
    ASSERT_GT (levelBefore, 0.05f);
    ASSERT_LT (levelBefore, 0.9f);

    synth.noteOn (60, 1.0f); // voice 0 is still releasing note 60; idle voices 2.. are passed over
    EXPECT_EQ (voiceOf (60), 0);
    EXPECT_EQ (synth.getVoice (0).envelope.state, AdsrEnvelope::attack);
    run (synth, 1);
    // The restarted attack climbs from the level the voice already had instead of starting from
    // zero.
    EXPECT_GT (synth.getVoice (0).envelope.level, levelBefore);
}

TEST_F (SynthVoices, LoweringPolyphonyReleasesUpperVoices)
{
    playEight();
    settings.polyphony = 2;
    synth.setParameters (settings);
    // Cutting polyphony to 2 releases voices 2 to 7 at once.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ (synth.getVoice (i).envelope.state, AdsrEnvelope::release) << i;

    synth.noteOn (80, 1.0f);
    synth.noteOn (81, 1.0f);
    synth.noteOn (82, 1.0f);
    EXPECT_EQ (voiceOf (82), 0);
    EXPECT_EQ (voiceOf (81), 1);
    // New notes now alternate between voices 0 and 1, so 82 steals 80's voice.
    EXPECT_EQ (voiceOf (80), -1);

    run (synth, (int) fs);
    EXPECT_EQ (synth.countActiveVoices(), 2);
}

TEST_F (SynthVoices, SustainPedalHoldsAndAllNotesOffReleases)
{
    synth.noteOn (60, 1.0f);
    synth.setSustain (true);
    synth.noteOff (60);
    // With the pedal down, noteOff only marks the voice; the key no longer counts as held, yet the
    // voice keeps sounding.
    EXPECT_TRUE (synth.getVoice (0).sustained);
    EXPECT_EQ (synth.getHeldCount(), 0);
    run (synth, (int) fs);
    EXPECT_EQ (synth.countActiveVoices(), 1);

    synth.setSustain (false);
    EXPECT_EQ (synth.getVoice (0).envelope.state, AdsrEnvelope::release);
    run (synth, (int) fs);
    EXPECT_EQ (synth.countActiveVoices(), 0);

    synth.updateTrackVoice (true, true, 60.0f);
    synth.noteOn (64, 1.0f);
    synth.noteOn (67, 1.0f);
    synth.allNotesOff();
    EXPECT_EQ (synth.getHeldCount(), 0);
    EXPECT_EQ (synth.getVoice (0).envelope.state, AdsrEnvelope::release);
    EXPECT_EQ (synth.getVoice (1).envelope.state, AdsrEnvelope::release);
    // allNotesOff releases the keyboard voices but leaves the track voice, started just before, in
    // its attack.
    EXPECT_EQ (synth.getTrackVoice().envelope.state, AdsrEnvelope::attack);
}

TEST_F (SynthVoices, PrepareAndResetSilenceEveryVoice)
{
    playEight();
    synth.updateTrackVoice (true, true, 60.0f);
    synth.setSustain (true);
    // reset must silence held voices, the track voice and the pedal together, so the render that
    // follows is exact zeros on both outputs and the carrier.
    synth.reset();
    EXPECT_EQ (synth.countActiveVoices(), 0);
    EXPECT_FALSE (synth.isSustainDown());
    const auto out = run (synth, 256);
    EXPECT_EQ (test::peak (out.left), 0.0);
    EXPECT_EQ (test::peak (out.carrier), 0.0);

    playEight();
    // prepare at a new rate clears voices and held keys in the same way.
    synth.prepare (96000.0);
    EXPECT_EQ (synth.countActiveVoices(), 0);
    EXPECT_EQ (synth.getHeldCount(), 0);
}

TEST (Synth, ExciteWithSilentInputMutesButKeepsTheCarrier)
{
    constexpr double fs = 48000.0;
    Synth synth;
    prepareWith (synth, fs, sineSettings());
    synth.noteOn (60, 1.0f);
    // Excite on with silent input: the output is muted while the carrier keeps sounding.
    synth.setGainTargets (1.0f, 0.0f);
    const auto out = run (synth, 4800);
    // Starts one sub-block in, leaving out the ramp toward the new gain.
    const auto afterRamp = test::slice (out.left, subBlock, 4800 - subBlock);
    EXPECT_EQ (test::peak (afterRamp), 0.0);
    EXPECT_EQ (test::peak (test::slice (out.right, subBlock, 4800 - subBlock)), 0.0);
    EXPECT_GT (test::rms (test::slice (out.carrier, subBlock, 4800 - subBlock)), 0.01);

    // A voice at the input opens it fully from 1/6 of full scale.
    synth.setGainTargets (1.0f, 1.0f / 6.0f);
    const auto open = run (synth, 4800);
    synth.setGainTargets (0.0f, 0.0f); // excite off: the input does not matter
    const auto plain = run (synth, 4800);
    // Only the second halves are compared, within 0.2 dB, after any ramp has settled.
    EXPECT_NEAR (test::rmsDb (test::slice (open.left, 2400, 2400)), test::rmsDb (test::slice (plain.left, 2400, 2400)),
                 0.2);
    EXPECT_GT (test::rms (plain.left), 0.01);
}

TEST (Synth, CarrierIsZeroWithoutVoicesAndUnscaledOtherwise)
{
    constexpr double fs = 48000.0;
    Synth synth;
    prepareWith (synth, fs, sineSettings());
    // With no voice sounding the carrier is exactly zero.
    EXPECT_EQ (test::peak (run (synth, 512).carrier), 0.0);

    synth.noteOn (69, 1.0f);
    synth.setPolyGainTarget (0.25f);
    const auto out = run (synth, 4800);
    for (int i = 64; i < 4800; i += 97)
        EXPECT_NEAR (out.carrier[(size_t) i], (out.left[(size_t) i] + out.right[(size_t) i]) / 0.25f, 1.0e-5f) << i;
}

// One MIDI voice worked out sample by sample from the oscillator, envelope and noise helpers: the vector
// render must match it to rounding, for every shape, unison count, the sub, the noise and the release to idle.
std::vector<float> referenceVoice (SynthVoice voice, const SynthSettings& s, double fs, int numSamples, int releaseAt)
{
    // Interleaved left/right pairs, left at even indices; samples after the voice goes idle stay
    // zero.
    std::vector<float> out ((size_t) numSamples * 2, 0.0f);
    const int u = s.unison;
    // Increment in cycles per sample: note 69 with no octave or fine at 48 kHz gives 440 / 48000 ≈
    // 0.00917.
    const double inc = 440.0 * std::exp2 ((s.octave * 12.0 + voice.currentNote + s.fine * 0.01 - 69.0) / 12.0) / fs;
    // The same velocity curve as the velocity test, times a fixed 0.22.
    const float mix = s.oscMix, amplitude = (voice.velocity * 0.65f + 0.35f) * 0.22f;
    for (int i = 0; i < numSamples; ++i)
    {
        // Matches the test's noteOff before the sub-block starting at releaseAt; 6400 is exactly
        // 200 sub-blocks.
        if (i == releaseAt)
            voice.envelope.state = AdsrEnvelope::release;
        // The envelope steps before each sample, and the loop stops once it reaches idle.
        Synth::advanceEnvelope (voice.envelope);
        if (voice.envelope.state == AdsrEnvelope::idle)
            break;
        double sumL = 0.0, sumR = 0.0;
        for (int c = 0; c < u; ++c)
        {
            // Copies spread evenly over -1..1: three give -1, 0, 1 and four give -1, -1/3, 1/3, 1.
            const double spread = u > 1 ? 2.0 * c / (u - 1) - 1.0 : 0.0;
            // The ratio raises oscillator A and lowers B by the same number of cents.
            const double ratio = std::exp2 (s.detune * spread / 1200.0);
            const double a = Synth::oscillator (voice.phaseA[c], inc * ratio, s.waveA);
            const double b = Synth::oscillator (voice.phaseB[c], inc / ratio, s.waveB);
            const double y = a * (1.0 - mix) + b * mix;
            // Equal-power pan: spread -1 gives left sqrt (0.9) ≈ 0.949 and right sqrt (0.1) ≈
            // 0.316; a single copy gets 0.7071 on both sides.
            sumL += y * (u > 1 ? std::sqrt ((1.0 - 0.8 * spread) / 2.0) : 0.70710677);
            sumR += y * (u > 1 ? std::sqrt ((1.0 + 0.8 * spread) / 2.0) : 0.70710677);
        }
        const double sub = std::sin (2.0 * M_PI * voice.subPhase);
        voice.subPhase = std::fmod (voice.subPhase + inc * 0.5, 1.0);
        const double noise = Synth::nextRandom (voice.noiseState);
        // Sub and noise are shared by both channels at the centre pan gain, with the noise scaled
        // by a further 0.5.
        const double common = (noise * s.noiseLevel * 0.5 + sub * s.subLevel) * 0.70710677;
        const double k = voice.envelope.level * amplitude;
        // Dividing the copies' sum by sqrt (u) keeps the level steady as the unison count changes.
        out[(size_t) i * 2] = (float) ((common + sumL / std::sqrt (u)) * k);
        out[(size_t) i * 2 + 1] = (float) ((common + sumR / std::sqrt (u)) * k);
    }
    return out;
}

TEST (Synth, RenderMatchesTheOscillatorsSampleBySample)
{
    constexpr double fs = 48000.0;
    constexpr int length = 9600, releaseAt = 6400;
    // Each shape appears once as A and once as B.
    const std::pair<int, int> shapes[] { { 0, 1 }, { 2, 3 }, { 4, 2 }, { 3, 0 }, { 1, 4 } };
    for (int unison : { 1, 3, 4 })
        for (const auto& [waveA, waveB] : shapes)
            for (int note : { 33, 70, 105 })
            {
                SynthSettings s;
                s.waveA = waveA;
                s.waveB = waveB;
                s.unison = unison;
                s.detune = 23.0f;
                s.oscMix = 0.4f;
                s.subLevel = 0.5f;
                s.noiseLevel = 0.3f;
                s.attack = 3.0f;
                s.release = 20.0f;
                Synth synth;
                prepareWith (synth, fs, s);
                synth.noteOn (note, 0.9f);
                // The voice is copied after noteOn and before any render, so the reference starts
                // from the same phases, noise state and envelope.
                const auto expected = referenceVoice (synth.getVoice (0), s, fs, length, releaseAt);

                Output out;
                out.left.assign (length, 0.0f);
                out.right.assign (length, 0.0f);
                out.carrier.assign (length, 0.0f);
                for (int pos = 0; pos < length; pos += subBlock)
                {
                    if (pos == releaseAt)
                        synth.noteOff (note);
                    synth.render (out.left.data() + pos, out.right.data() + pos, subBlock, out.carrier.data() + pos);
                }
                float worst = 0.0f;
                for (int i = 0; i < length; ++i)
                    worst = std::max ({ worst, std::abs (out.left[(size_t) i] - expected[(size_t) i * 2]),
                                        std::abs (out.right[(size_t) i] - expected[(size_t) i * 2 + 1]) });
                EXPECT_LT (worst, 3.0e-6f) << "unison " << unison << ", shapes " << waveA << "/" << waveB
                                          << ", note " << note; // -110 dB
                EXPECT_EQ (synth.countActiveVoices(), 0);
                // The part before the release must actually be sounding, so a match against
                // silence cannot pass.
                EXPECT_GT (test::rms (test::slice (out.left, 0, releaseAt)), 0.01);
            }
}

// Voices rendered side by side in every mix of envelope states step exactly as one envelope stepped alone:
// same level and same state after every sub-block, so no voice changes stage a sample early or late.
TEST (Synth, EnvelopesSideBySideStepAsOneAlone)
{
    SynthSettings s;
    s.polyphony = 16;
    s.attack = 2.0f;
    s.decay = 15.0f;
    s.sustain = 0.6f;
    s.release = 8.0f;
    Synth synth;
    prepareWith (synth, 48000.0, s);

    AdsrEnvelope expected[Synth::numVoices];
    for (int block = 0; block < 120; ++block)
    {
        // A note every third block for the first 48 blocks (notes 40 to 55, velocity rising), then
        // releases every fifth block from block 20, so attack, decay, sustain, release and idle
        // occur side by side.
        if (block < 48 && block % 3 == 0)
            synth.noteOn (40 + block / 3, 0.5f + 0.03f * (float) (block / 3));
        if (block >= 20 && block % 5 == 0)
            synth.noteOff (40 + (block - 20) / 5);
        for (int v = 0; v < Synth::numVoices; ++v)
        {
            // Each voice's envelope is copied after the note events and stepped 32 times alone;
            // the comparison below is exact, not within a tolerance.
            expected[v] = synth.getVoice (v).envelope;
            for (int i = 0; i < subBlock; ++i)
                Synth::advanceEnvelope (expected[v]);
        }
        float left[subBlock] {}, right[subBlock] {};
        // This test passes no carrier buffer.
        synth.render (left, right, subBlock, nullptr);
        for (int v = 0; v < Synth::numVoices; ++v)
        {
            ASSERT_EQ (synth.getVoice (v).envelope.state, expected[v].state) << "voice " << v << ", block " << block;
            ASSERT_EQ (synth.getVoice (v).envelope.level, expected[v].level) << "voice " << v << ", block " << block;
        }
    }
}

// With no voice sounding the synth does nothing: a silent stretch leaves the buffers as they were, the
// carrier at zero, and the next note sounds exactly as on a synth that skipped the stretch.
TEST (Synth, SilentStretchLeavesNoTraceOnTheNextNote)
{
    constexpr double fs = 48000.0;
    SynthSettings s;
    s.unison = 3;
    s.noiseLevel = 0.2f;
    s.release = 20.0f;
    Synth rested, fresh;
    for (auto* synth : { &rested, &fresh })
    {
        prepareWith (*synth, fs, s);
        synth->noteOn (57, 0.7f);
        run (*synth, 960);
        synth->noteOff (57);
        run (*synth, 4800);
        ASSERT_EQ (synth->countActiveVoices(), 0);
    }

    // Non-zero contents show that a render with no voices writes nothing to left and right, while
    // the carrier, starting at 1, must end up at zero.
    std::vector<float> left (512, 0.25f), right (512, -0.25f), carrier (512, 1.0f);
    for (int i = 0; i <= 100; ++i)
    {
        // Gain targets sweep over 100 calls and then return to zero; none of this may leave state
        // that changes the next note.
        rested.setGainTargets (i < 100 ? 0.5f : 0.0f, i < 100 ? 0.01f * (float) i : 0.0f);
        rested.render (left.data(), right.data(), 512, carrier.data());
    }
    EXPECT_EQ (test::peak (carrier), 0.0);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (left[i] == 0.25f && right[i] == -0.25f) << i;

    rested.noteOn (64, 0.8f);
    fresh.noteOn (64, 0.8f);
    const auto a = run (rested, 4800), b = run (fresh, 4800);
    EXPECT_GT (test::rms (a.left), 0.01);
    // Bitwise equality with the synth that skipped the stretch.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.carrier, b.carrier);
}

class SynthTrackVoice : public ::testing::Test
{
protected:
    static constexpr double fs = 48000.0;

    void SetUp() override
    {
        prepareWith (synth, fs, sineSettings());
        synth.setGainTargets (0.0f, 0.5f); // track gain 1
    }

    Output sing (float note, int numSamples, bool enabled = true, bool sounding = true)
    {
        // The track voice is updated before each sub-block, as the processor's control step would
        // do.
        return run (synth, numSamples, [=] { synth.updateTrackVoice (enabled, sounding, note); });
    }

    Synth synth;
};

TEST_F (SynthTrackVoice, FollowsTheCorrectedPitch)
{
    for (float note : { 60.3f, 64.0f, 52.75f })
    {
        const auto out = sing (note, (int) fs);
        EXPECT_NEAR (test::centsBetween (measuredHz (out.left, fs), test::midiToHz (note)), 0.0, 1.0) << note;
    }
    EXPECT_EQ (synth.countActiveVoices(), 1);
    // Its note is the pitch rounded when the voice started, even though it later follows
    // fractional pitches.
    EXPECT_EQ (synth.getTrackVoice().note, 60); // rounded when it started
}

TEST_F (SynthTrackVoice, HeldKeySilencesItUntilReleased)
{
    sing (60.0f, 4800);
    ASSERT_EQ (synth.countActiveVoices(), 1);

    synth.noteOn (72, 1.0f);
    synth.setPolyGainTarget (0.0f); // hear only the track voice
    auto out = sing (60.0f, (int) (0.6 * fs));
    // While a key is down the track voice releases to idle; the last 100 ms must be exact silence.
    EXPECT_EQ (synth.getTrackVoice().envelope.state, AdsrEnvelope::idle);
    EXPECT_EQ (test::peak (test::slice (out.left, (int) (0.5 * fs), (int) (0.1 * fs))), 0.0);

    synth.noteOff (72);
    out = sing (60.0f, 4800);
    // Once the key is up, the next updates start it again.
    EXPECT_TRUE (synth.getTrackVoice().held);
    EXPECT_GT (test::rms (test::slice (out.left, 2400, 2400)), 0.05);
}

TEST_F (SynthTrackVoice, StopsWhenDisabledOrUnvoiced)
{
    sing (60.0f, 4800);
    sing (60.0f, 4800, true, false);
    // Unvoiced input sends the track voice into release.
    EXPECT_EQ (synth.getTrackVoice().envelope.state, AdsrEnvelope::release);
    sing (60.0f, 4800);
    sing (60.0f, 4800, false, true);
    EXPECT_FALSE (synth.getTrackVoice().held);
    // Note -1 is no pitch, and within a second every voice has gone idle.
    sing (-1.0f, (int) fs);
    EXPECT_EQ (synth.countActiveVoices(), 0);
}

TEST_F (SynthTrackVoice, KeepsItsMinimumAttackReleaseAndGlide)
{
    auto settings = sineSettings();
    settings.attack = 1.0f;
    settings.release = 5000.0f;
    // Settings ask for a 1 ms attack and a 5 s release, shorter and longer than the track voice's
    // own limits.
    synth.setParameters (settings);
    sing (60.0f, subBlock);
    // 3 ms attack: still rising after one sub-block at 48 kHz (144 samples).
    EXPECT_NEAR (synth.getTrackVoice().envelope.level, 32.0f / 144.0f, 1.0e-3f);

    sing (60.0f, 4800);
    sing (72.0f, (int) (0.012 * fs));
    // 12 ms glide: one time constant covered.
    EXPECT_NEAR (synth.getTrackVoice().currentNote, 72.0f - 12.0f * std::exp (-1.0f), 0.05f);

    // -1 means no pitch; with the settings' 5 s release the voice would still be active after 0.85
    // s.
    sing (-1.0f, (int) (0.85 * fs)); // 400 ms to 1 %, 800 ms to silence; not 5 s
    EXPECT_EQ (synth.countActiveVoices(), 0);
}

TEST (Synth, NonFinitePitchIsTreatedAsNoPitch)
{
    Synth synth;
    synth.prepare (48000.0);
    synth.setGainTargets (0.0f, 1.0f);
    for (float note : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // NaN and infinity must start nothing and put no non-finite sample in the output.
        const auto out = run (synth, 4800, [&] { synth.updateTrackVoice (true, true, note); });
        for (float v : out.left)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_EQ (synth.countActiveVoices(), 0);
    }
}

TEST (Synth, NoAllocationWhilePlaying)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SynthSettings settings;
        settings.unison = 4;
        settings.polyphony = 16;
        settings.noiseLevel = 0.3f;
        Synth synth;
        synth.prepare (fs);
        float left[subBlock] {}, right[subBlock] {}, carrier[subBlock] {};
        double energy = 0.0;
        bool finite = true;

        // The counter starts after prepare, so allocation during prepare is not counted, but every
        // call after it is.
        test::AllocationCounter counter;
        synth.setParameters (settings);
        for (int i = 0; i < 16; ++i)
            synth.noteOn (48 + i, 0.8f);
        synth.setPitchBend (1.0f);
        synth.setGainTargets (0.5f, 0.1f);
        for (int block = 0; block < (int) (fs / subBlock); ++block)
        {
            std::fill (std::begin (left), std::end (left), 0.0f);
            std::fill (std::begin (right), std::end (right), 0.0f);
            synth.setParameters (settings);
            synth.updateTrackVoice (true, true, 60.0f);
            synth.render (left, right, subBlock, carrier);
            energy += (double) left[0] * left[0];
            finite = finite && std::isfinite (left[0]) && std::isfinite (right[subBlock - 1]);
        }
        synth.setSustain (true);
        synth.noteOff (50);
        synth.setSustain (false);
        synth.allNotesOff();
        synth.render (left, right, subBlock, nullptr);
        EXPECT_EQ (counter.count(), 0) << fs;
        // Sixteen notes with polyphony 16 fill sixteen voices; after allNotesOff they are still
        // releasing one block later, so all sixteen stay active.
        EXPECT_EQ (synth.countActiveVoices(), 16);
        EXPECT_GT (energy, 0.0);
        EXPECT_TRUE (finite);
    }
}

} // namespace
} // namespace kestralum
