/*
 * Works out each sub-block's lead, chord, bass and arpeggio notes, and a layer's pitch from them.
 * process takes the lead from the targeter or the rounded corrected pitch. It then takes the chord
 * either from held keys or from a cached walk through the scale, and places the bass an octave
 * down. runArpeggio rebuilds the sequence from those notes every sub-block and advances a
 * tempo-locked phase that picks the step and drives the gate envelope. chooseLayerNote is static
 * and reads only the notes it is given. prepare sets the sample rate and gate ramp, then stops the
 * arpeggio.
 */
#include "engine/harmony/ChordArpeggiator.h"

#include "engine/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

namespace
{
// C++ % keeps the sign of value, so modulus is added once before the final %, e.g. -1 modulo 12
// gives 11.
int positiveModulo (int value, int modulus) noexcept { return ((value % modulus) + modulus) % modulus; }

bool isScaleNote (int note, int root, int mask) noexcept
{
    // Bit k of the mask marks the degree k semitones above root, e.g. note 62 with root 2 tests
    // bit 0.
    return (mask & (1 << positiveModulo (positiveModulo (note, 12) - root, 12))) != 0;
}
} // namespace

int noteForChordInterval (int note, int root, int scale, const ChordInterval& interval) noexcept
{
    // The scale index is clamped to 0..12 before indexing the masks.
    const int mask = kScaleMasks[std::clamp (scale, 0, 12)];
    // With all twelve degrees in the scale, a scale step equals a semitone, so the semitones are
    // added directly as for chromatic records.
    if (interval.chromatic || mask == 4095)
        return note + interval.semitones;

    // The walk starts from note snapped into the scale, so zero steps returns that snapped note.
    int n = nearestScaleNote ((float) note, root, scale, 4095);
    const int direction = interval.steps >= 0 ? 1 : -1;
    // Every mask has at least one degree, so each octave passes a scale note.
    for (int passed = 0; passed < std::abs (interval.steps);)
    {
        // One semitone at a time, counting only scale notes. E.g. with degrees 0,2,4,5,7,9,11,
        // root 0, note 64 and steps 2, the walk passes 65 and 67 and returns 67.
        n += direction;
        if (isScaleNote (n, root, mask))
            ++passed;
    }
    return n;
}

void ChordArpeggiator::prepare (double newSampleRate) noexcept
{
    // A non-positive rate falls back to 44100, so the ramp step and the arpeggio increment stay
    // finite and positive.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Per-sample gate ramp covering 0 to 1 in 5 ms, e.g. 220.5 samples at 44100 Hz, a step of
    // about 0.00454.
    arpLevelStep = (float) (1.0 / (0.005 * sampleRate));
    reset();
}

void ChordArpeggiator::reset() noexcept
{
    arpPhase = 0.0;
    arpLevel = 0.0f;
    arp.index = 0;
}

ChordNotes ChordArpeggiator::process (const ChordInput& input, float* arpEnv, int n) noexcept
{
    ChordNotes notes;
    // Held notes count only with a non-null array, and at most three of them.
    const int numHeld = input.heldNotes != nullptr ? std::clamp (input.numHeld, 0, 3) : 0;
    const bool keysSetNote = input.keysSetNote && numHeld > 0;

    // The targeter's note wins; otherwise the corrected pitch is rounded, e.g. 61.6 gives 62. With
    // neither, lead stays -1 and no chord, bass or arpeggio is made.
    if (input.targetNote >= 0)
        notes.lead = input.targetNote;
    else if (input.outputNote > 0.0f && std::isfinite (input.outputNote))
        notes.lead = (int) std::lround (input.outputNote);

    if (notes.lead >= 0)
    {
        // With two or more held keys the chord is the second and third held notes, and a missing
        // third stays -1.
        if (keysSetNote && numHeld >= 2)
        {
            notes.chord2 = input.heldNotes[1];
            notes.chord3 = numHeld >= 3 ? input.heldNotes[2] : -1;
        }
        else if (settings.chordType >= 1 && settings.chordType <= 8)
        {
            auto& tones = lastChordTones;
            // The interval walk reruns only when lead, root, scale or chord type changes;
            // otherwise the cached tones are reused.
            if (tones.lead != notes.lead || tones.root != settings.rootNote || tones.scale != settings.scale
                || tones.chordType != settings.chordType)
            {
                const auto& chord = kChordIntervals[settings.chordType];
                tones = { notes.lead, settings.rootNote, settings.scale, settings.chordType,
                          noteForChordInterval (notes.lead, settings.rootNote, settings.scale, chord[0]),
                          noteForChordInterval (notes.lead, settings.rootNote, settings.scale, chord[1]) };
            }
            notes.chord2 = tones.chord2;
            notes.chord3 = tones.chord3;
        }

        // The bass is an octave below the lowest held key when keys set the note, otherwise an
        // octave below the lead.
        notes.bass = (keysSetNote ? *std::min_element (input.heldNotes, input.heldNotes + numHeld) : notes.lead) - 12;
    }

    // The arpeggio runs only with a mode, a lead and a pitch this sub-block. Otherwise phase, step
    // and gate drop to zero at once and arpEnv is zeroed, so the next run starts at step 0.
    if (settings.arpMode != 0 && notes.lead >= 0 && input.hadPitch)
    {
        runArpeggio (notes, input.bpm, arpEnv, n);
    }
    else
    {
        arpPhase = 0.0;
        arp.index = 0;
        arpLevel = 0.0f;
        std::fill (arpEnv, arpEnv + n, 0.0f);
    }
    return notes;
}

void ChordArpeggiator::runArpeggio (ChordNotes& notes, double bpm, float* arpEnv, int n) noexcept
{
    // Without a chord the arpeggio alternates the lead with its octave.
    const int chord2 = notes.chord2 < 0 && notes.chord3 < 0 ? notes.lead + 12 : notes.chord2;
    const int source[3] = { notes.lead, chord2, notes.chord3 };
    // Rebuilt every sub-block from the current notes while arp.index carries over, so the sequence
    // can change under a running step.
    buildArpeggioSequence (arp, source, settings.arpOctaves, settings.arpMode);

    // A tempo that is not a finite positive number freezes the clock rather than corrupting it.
    const double tempo = std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0;
    // The step length in beats is floored at 1/32, so the division below never goes to infinity.
    const double beats = std::max ((double) divisionToBeats (std::clamp (settings.arpRate, 0, 13)), 0.03125);
    // Phase advance per sample in steps, e.g. 120 bpm, 0.25 beats and 48000 Hz give 2 / 0.25 /
    // 48000 ≈ 0.000167, a step every 6000 samples.
    const double increment = tempo / 60.0 / beats / sampleRate;
    const bool random = settings.arpMode == 4;

    for (int k = 0; k < n; ++k)
    {
        arpPhase += increment;
        if (arpPhase >= 1.0)
        {
            arpPhase -= std::floor (arpPhase); // whole steps only, even at absurd tempos
            if (arp.count == 0)
            {
                arp.index = 0;
            }
            else if (random)
            {
                // A linear congruential step; the low 8 bits are dropped before the modulo picks a
                // note.
                arpSeed = arpSeed * 1664525u + 1013904223u;
                arp.index = (int) ((arpSeed >> 8) % (std::uint32_t) arp.count);
            }
            else
            {
                arp.index = (arp.index + 1) % arp.count;
            }
        }

        // The gate is open for the first arpGate fraction of each step, e.g. 0.8 with 6000-sample
        // steps is open for 4800 samples.
        const float gate = arpPhase < (double) settings.arpGate ? 1.0f : 0.0f;
        // The level moves toward the gate by at most arpLevelStep per sample, so edges become
        // ramps rather than jumps.
        arpLevel += std::clamp (gate - arpLevel, -arpLevelStep, arpLevelStep);
        arpEnv[k] = arpLevel;
    }

    // The index can lie past a sequence that has just shrunk; it then reads the last note.
    notes.arpNote = arp.count > 0 ? arp.notes[std::min (arp.count - 1, arp.index)] : -1;
}

LayerNote ChordArpeggiator::chooseLayerNote (const ChordNotes& notes, const LayerNoteSettings& layer,
                                             float outputNote) noexcept
{
    int note = -1;
    // noteChoice values outside 0..4 leave note at -1, so the layer is inactive; Arp falls back to
    // the lead while no arpeggio note exists.
    switch (layer.noteChoice)
    {
        case 0: note = notes.lead; break;
        case 1: note = notes.chord2; break;
        case 2: note = notes.chord3; break;
        case 3: note = notes.bass; break;
        case 4: note = notes.arpNote >= 0 ? notes.arpNote : notes.lead; break;
        default: break;
    }

    LayerNote result;
    // The layer also needs a lead and a positive corrected pitch, since the pitch below is built
    // on both.
    result.active = layer.on && note >= 0 && notes.lead >= 0 && outputNote > 0.0f;
    if (! result.active)
        return result;

    // The interval to the lead rides on the corrected pitch, vibrato included.
    const float pitch = (float) (note - notes.lead) + outputNote;
    // E.g. note 67, lead 64, outputNote 64.3, tune 12 and fine 50 give 3 + 64.3 + 12 + 0.5 = 79.8.
    result.targetPitch = layer.tune + pitch + layer.fine * 0.01f;
    result.useArpGate = layer.noteChoice == 4 && notes.arpNote >= 0;
    // tune is truncated toward zero for display, e.g. -1.5 shows as one semitone down.
    result.displayNote = note + (int) layer.tune;
    return result;
}

} // namespace kestralum
