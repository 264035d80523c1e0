/*
 * Plays a polyphonic synth from key events, with one extra voice that follows a detected sung
 * pitch while no key is held. noteOn, noteOff, setSustain and updateTrackVoice only change voice
 * states, notes and targets. render does the sound work in chunks of at most maxChunk samples. For
 * each chunk it gathers the non-idle voices into lanes of eight and for each group of lanes runs
 * runEnvelopes and then renderLanes. It then copies the lane phases and noise back into the
 * voices, and mixes the keyed voices and the track voice under their own ramped gains. prepare
 * must run first: it gives every envelope its rate, redesigns the envelope shapes through
 * setParameters and silences all voices.
 */
#include "engine/synth/Synth.h"
#include "engine/common/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
// Equal-power centre pan (1/sqrt 2): the gain of a lone unison copy on each side, and of the noise
// and sub, which have no pan.
constexpr float centreGain = 0.70710677f;
// The width of VoiceLanes and of every vector type below; the lane helpers assume it is 8 (two
// halves of four doubles, shuffles of eight indexes).
constexpr int laneCount = 8;

// Within a chunk the oscillator phases run as 0.64 fixed point: exact, and they wrap by themselves.
// cycles in 0 .. 1.
std::uint64_t toFixedPhase (double cycles) noexcept { return (std::uint64_t) (std::int64_t) (cycles * 0x1p63) << 1; }

// Truncated to 53 bits, so that the result stays below one cycle.
double fromFixedPhase (std::uint64_t phase) noexcept { return (double) (phase >> 11) * 0x1p-53; }

// Always 0 ≤ result < 1, also for negative input: -0.25 gives 0.75.
double fractionOf (double x) noexcept { return x - std::floor (x); }

// frac(p + offset) for a phase already in 0..1, without a floor per sample.
double shiftedPhase (double p, double offset) noexcept
{
    // Needs p and offset both in 0 .. 1, so the sum is below 2 and one subtraction wraps it: p
    // 0.6, offset 0.5 gives 0.1.
    const double q = p + offset;
    return q >= 1.0 ? q - 1.0 : q;
}

// Attack, decay and sustain count as sounding. A releasing voice does not, so mono legato and the
// polyphony cut in setParameters treat it as already let go.
bool isSounding (const SynthVoice& voice) noexcept
{
    return voice.envelope.state != AdsrEnvelope::idle && voice.envelope.state != AdsrEnvelope::release;
}

// An idle voice stays idle, so a note-off or pedal release never puts a silent voice back among
// those countActiveVoices and render walk.
void releaseUnlessIdle (SynthVoice& voice) noexcept
{
    if (voice.envelope.state != AdsrEnvelope::idle)
        voice.envelope.state = AdsrEnvelope::release;
}
} // namespace

// The envelope rates are set before setParameters runs, because setParameters designs the shared
// coefficients from voices[0].envelope.sampleRate. The NaNs written into envelopeDesignedFor
// compare unequal to any time, so that design always runs here.
void Synth::prepare (double newSampleRate)
{
    // The processor already maps a missing rate to 44.1 kHz; a zero rate here would divide by zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    for (int i = 0; i < numVoices; ++i)
    {
        voices[i].envelope.sampleRate = sampleRate;
        // Each voice gets its own noise seed; the multiplier is odd, so the seeds of different
        // voice indexes differ.
        voices[i].noiseState = 191034286u + (std::uint32_t) i * 1831565813u;
    }
    trackVoice.envelope.sampleRate = sampleRate;
    trackVoice.noiseState = 0x1234567u;
    for (auto& cache : pitchCaches)
        cache = PitchCache {}; // increments depend on the rate

    // Designed anew for the rate.
    std::fill (std::begin (envelopeDesignedFor), std::end (envelopeDesignedFor), std::numeric_limits<float>::quiet_NaN());
    const auto stored = settings;
    // Re-applying the stored settings redesigns the envelope coefficients for the new rate and
    // cuts voices above the polyphony.
    setParameters (stored);
    clearVoices();
}

void Synth::reset() { clearVoices(); }

// Silences every voice at once, with no release, and forgets the held keys, the pedal and the
// glide start. Phases, pitch caches and output gains are left as they are.
void Synth::clearVoices() noexcept
{
    auto clear = [] (SynthVoice& voice)
    {
        voice.envelope.state = AdsrEnvelope::idle;
        voice.envelope.level = 0.0f;
        voice.note = -1;
        voice.held = false;
        voice.sustained = false;
    };
    for (auto& voice : voices)
        clear (voice);
    clear (trackVoice);
    heldCount = 0;
    // Negative means no previous note, so the next note starts at its own pitch even with glide
    // on.
    glideFrom = -1.0f;
    sustainPedal = false;
}

void Synth::setParameters (const SynthSettings& newSettings)
{
    settings = newSettings;
    // Every per-copy array in SynthVoice, ChunkShape and VoiceLanes holds maxUnison entries, so
    // the copy count must stay within 1 .. maxUnison.
    settings.unison = std::clamp (settings.unison, 1, SynthVoice::maxUnison);
    // noteOn only searches voices below this count.
    settings.polyphony = std::clamp (settings.polyphony, 1, numVoices);

    // Called every sub-block: the coefficients are designed again only when the times or the rate moved.
    const float times[] { settings.attack, settings.decay, settings.sustain, settings.release };
    // Compares the four stored times with the new ones; a NaN from prepare never compares equal.
    if (! std::equal (std::begin (times), std::end (times), std::begin (envelopeDesignedFor)))
    {
        std::copy (std::begin (times), std::end (times), std::begin (envelopeDesignedFor));

        // Every voice shares one rate, so the coefficients are worked out once and copied.
        AdsrEnvelope shape;
        shape.sampleRate = voices[0].envelope.sampleRate;
        // Only the coefficients are copied into the voices. Each voice keeps its own state and
        // level, so a sounding note picks up new times from its next sample.
        setEnvelope (shape, settings.attack, settings.decay, settings.sustain, settings.release);
        for (auto& voice : voices)
        {
            voice.envelope.attackStep = shape.attackStep;
            voice.envelope.decayCoeff = shape.decayCoeff;
            voice.envelope.releaseCoeff = shape.releaseCoeff;
            voice.envelope.sustainLevel = shape.sustainLevel;
        }

        // The track voice never clicks in and never hangs on past a phrase.
        setEnvelope (trackVoice.envelope, std::max (settings.attack, 3.0f), settings.decay, settings.sustain,
                     std::min (settings.release, 400.0f));
    }

    // Voices above a lowered polyphony are no longer reachable by noteOn. Those still sounding are
    // released and let go, so they fade out rather than cut off.
    for (int i = settings.polyphony; i < numVoices; ++i)
    {
        if (isSounding (voices[i]))
        {
            voices[i].held = false;
            voices[i].envelope.state = AdsrEnvelope::release;
        }
    }
}

void Synth::setGainTargets (float excite, float inputLevel) noexcept
{
    // Excite blends a constant gain of 1 with one that follows the input level. With excite 0.5
    // and inputLevel 0.1 the target is 0.5 + 0.5 x 0.6 = 0.8; an inputLevel of 1/6 or more gives
    // the full 1.
    polyGainTarget = (1.0f - excite) + excite * std::clamp (6.0f * inputLevel, 0.0f, 1.0f);
    // The track voice follows the input alone. An inputLevel of 0.2 gives 0.5, and 0.4 or more
    // gives 1.
    trackGainTarget = std::clamp (2.5f * inputLevel, 0.0f, 1.0f);
}

void Synth::setEnvelope (AdsrEnvelope& envelope, float attackMs, float decayMs, float sustain,
                         float releaseMs) noexcept
{
    const double samplesPerMs = 0.001 * envelope.sampleRate;
    // Attack is linear: 10 ms at 48 kHz is 480 samples, so each sample adds 1/480. The max keeps a
    // zero or negative time to a one-sample step.
    envelope.attackStep = (float) (1.0 / std::max (attackMs * samplesPerMs, 1.0));
    // The level covers 99 % of its distance in the set time.
    envelope.decayCoeff = (float) std::exp (-4.6 / std::max (decayMs * samplesPerMs, 1.0));
    // Both decay and release are exponential: after the set number of samples the distance is
    // multiplied by e^-4.6, about 0.01.
    envelope.releaseCoeff = (float) std::exp (-4.6 / std::max (releaseMs * samplesPerMs, 1.0));
    // The sustain level may also be the target of decay, so a value outside 0 .. 1 would send
    // decay away from the range.
    envelope.sustainLevel = std::clamp (sustain, 0.0f, 1.0f);
}

// The scalar form of one envelope step. runEnvelopes repeats this arithmetic lane by lane in the
// same order, so both change state on the same sample.
void Synth::advanceEnvelope (AdsrEnvelope& envelope) noexcept
{
    switch (envelope.state)
    {
        case AdsrEnvelope::attack:
            envelope.level += envelope.attackStep;
            // The last step overshoots 1 by less than attackStep; clamping keeps the peak at
            // exactly 1 before decay starts.
            if (envelope.level >= 1.0f)
            {
                envelope.level = 1.0f;
                envelope.state = AdsrEnvelope::decay;
            }
            break;

        case AdsrEnvelope::decay:
            envelope.level = (envelope.level - envelope.sustainLevel) * envelope.decayCoeff + envelope.sustainLevel;
            // The exponential only approaches the sustain level, so within 0.0001 of it the level
            // is snapped there and the state moves on.
            if (std::abs (envelope.level - envelope.sustainLevel) < 0.0001f)
            {
                envelope.level = envelope.sustainLevel;
                envelope.state = AdsrEnvelope::sustain;
            }
            break;

        case AdsrEnvelope::sustain:
            // Follows a moved sustain setting without a step.
            envelope.level += (envelope.sustainLevel - envelope.level) * 0.001f;
            break;

        case AdsrEnvelope::release:
            envelope.level *= envelope.releaseCoeff;
            // Below 0.0001 (-80 dB) the voice goes idle with level 0. It then stops counting as
            // active, and render skips it.
            if (envelope.level < 0.0001f)
            {
                envelope.level = 0.0f;
                envelope.state = AdsrEnvelope::idle;
            }
            break;

        // Idle or any unknown state holds the level at 0.
        default:
            envelope.level = 0.0f;
            break;
    }
}

// Voice choice, first match wins: a voice already on this note (retrigger, never a doubled note),
// then an idle voice, then the quietest releasing voice, then the voice started longest ago.
void Synth::noteOn (int note, float velocity)
{
    const int polyphony = settings.polyphony;

    // In mono mode voice 0 always plays. It is legato, keeping its pitch glide and envelope, only
    // while the previous key is still down and the voice has not started its release.
    if (polyphony == 1)
    {
        auto& voice = voices[0];
        startVoice (voice, note, velocity, voice.held && isSounding (voice));
        recountHeld();
        return;
    }

    int chosen = -1;

    for (int i = 0; i < polyphony && chosen < 0; ++i)
        if (voices[i].note == note && voices[i].envelope.state != AdsrEnvelope::idle)
            chosen = i;

    for (int i = 0; i < polyphony && chosen < 0; ++i)
        if (voices[i].envelope.state == AdsrEnvelope::idle)
            chosen = i;

    if (chosen < 0)
    {
        // The releasing voice with the lowest level is the least audible one to cut.
        for (int i = 0; i < polyphony; ++i)
            if (voices[i].envelope.state == AdsrEnvelope::release
                && (chosen < 0 || voices[i].envelope.level < voices[chosen].envelope.level))
                chosen = i;
    }

    if (chosen < 0)
    {
        chosen = 0;
        // stamp grows with every start, so the smallest stamp is the oldest note.
        for (int i = 1; i < polyphony; ++i)
            if (voices[i].stamp < voices[chosen].stamp)
                chosen = i;
    }

    startVoice (voices[chosen], note, velocity, false);
    recountHeld();
}

void Synth::startVoice (SynthVoice& voice, int note, float velocity, bool legato) noexcept
{
    const int previousState = voice.envelope.state;

    voice.note = note;
    voice.held = true;
    voice.sustained = false;
    voice.velocity = velocity;
    voice.stamp = ++stampCounter;
    voice.targetNote = (float) note;

    // With glide, a fresh (non-legato) note starts at the previous note's pitch and loadLane
    // slides it toward targetNote chunk by chunk. A legato note keeps its current pitch, so it
    // glides from wherever the last glide had reached.
    if (settings.glide > 0.0f && glideFrom >= 0.0f)
    {
        if (! legato)
            voice.currentNote = glideFrom;
    }
    else if (! legato)
    {
        voice.currentNote = (float) note;
    }

    // Only a voice coming from idle gets new phases. A stolen or retriggered voice keeps its
    // running phases, so its waveform does not jump.
    if (previousState == AdsrEnvelope::idle)
    {
        // Free-running start phases keep stacked unison copies from starting in step.
        for (int i = 0; i < SynthVoice::maxUnison; ++i)
        {
            // Maps the -1 .. 1 range of nextRandom onto 0 .. 1. fractionOf folds an end value of
            // exactly 1 back to 0.
            voice.phaseA[i] = fractionOf (nextRandom (voice.noiseState) * 0.5 + 0.5);
            voice.phaseB[i] = fractionOf (nextRandom (voice.noiseState) * 0.5 + 0.5);
        }
        voice.subPhase = 0.0;
    }

    // A stolen or retriggered voice rises from its current level.
    if (! legato)
        voice.envelope.state = AdsrEnvelope::attack;

    // Updated for legato notes too, so the next note glides from the latest key.
    glideFrom = (float) note;
}

void Synth::noteOff (int note)
{
    for (auto& voice : voices)
    {
        // Every held voice on that note is let go, whichever voices they are.
        if (voice.note == note && voice.held)
        {
            voice.held = false;
            // With the pedal down the voice only becomes sustained. It keeps sounding until
            // setSustain (false) releases it.
            if (sustainPedal)
                voice.sustained = true;
            else
                releaseUnlessIdle (voice);
        }
    }
    recountHeld();
}

void Synth::setSustain (bool down)
{
    // Pressing the pedal only sets the flag. Voices whose key is still down are caught when that
    // key goes up (noteOff).
    if (down)
    {
        sustainPedal = true;
        return;
    }

    sustainPedal = false;
    for (auto& voice : voices)
    {
        if (voice.sustained)
        {
            voice.sustained = false;
            releaseUnlessIdle (voice);
        }
    }
}

// Releases every keyed voice and drops the pedal-sustained marks; the track voice and the pedal
// flag are not touched.
void Synth::allNotesOff()
{
    for (auto& voice : voices)
    {
        voice.held = false;
        voice.sustained = false;
        releaseUnlessIdle (voice);
    }
    heldCount = 0;
}

// heldCount decides whether the track voice may sound (updateTrackVoice), so every key change
// recounts it.
void Synth::recountHeld() noexcept
{
    heldCount = (int) std::count_if (std::begin (voices), std::end (voices), [] (const SynthVoice& v) { return v.held; });
}

void Synth::updateTrackVoice (bool enabled, bool sounding, float note)
{
    // A non-finite pitch counts as no pitch rather than reaching the oscillators.
    if (! std::isfinite (note))
        note = -1.0f;

    auto& voice = trackVoice;

    // The track voice sounds only while it is enabled, no key is held, the input is voiced and the
    // pitch is positive. Any key press therefore hands over to the keyed voices at the next call.
    if (enabled && heldCount == 0 && sounding && note > 0.0f)
    {
        // The attack starts only on the transition into sounding. While the voice stays held,
        // later calls just move targetNote.
        if (! voice.held)
        {
            voice.held = true;
            // The rounded note is only a label; the oscillators follow the fractional targetNote.
            voice.note = (int) std::lround (note);
            voice.velocity = 0.8f;
            // Only a start from idle sets pitch and phases. A voice still releasing keeps both, so
            // it glides from its old pitch without a phase jump.
            if (voice.envelope.state == AdsrEnvelope::idle)
            {
                voice.currentNote = note;
                // Fixed phases: the track voice starts the same way every phrase.
                static constexpr double startA[] { 0.0, 0.25, 0.5, 0.75 };
                static constexpr double startB[] { 0.5, 0.7, 0.9, 0.1 };
                std::copy (std::begin (startA), std::end (startA), voice.phaseA);
                std::copy (std::begin (startB), std::end (startB), voice.phaseB);
            }
            voice.envelope.state = AdsrEnvelope::attack;
        }
        voice.targetNote = note; // fractional: the sung vibrato comes through the glide
    }
    else if (voice.held)
    {
        // Lost pitch, a held key or disabling all release the track voice with the release time
        // capped in setParameters.
        voice.held = false;
        releaseUnlessIdle (voice);
    }
}

// Up to eight voices side by side, one per lane, so that every oscillator step runs in one vector loop.
struct Synth::VoiceLanes
{
    static constexpr int count = laneCount;

    // Fixed-point oscillator phases as copy x lane, so each copy's eight lanes load as one vector.
    alignas (64) std::uint64_t phaseA[SynthVoice::maxUnison][count];
    alignas (64) std::uint64_t phaseB[SynthVoice::maxUnison][count];
    alignas (64) std::uint64_t incA[SynthVoice::maxUnison][count];
    alignas (64) std::uint64_t incB[SynthVoice::maxUnison][count];
    // Computed from the increment capped at 0.49 cycles, as in the scalar oscillator.
    alignas (32) float inverseDtA[SynthVoice::maxUnison][count]; // 1 / the edge correction's width
    alignas (32) float inverseDtB[SynthVoice::maxUnison][count];
    alignas (64) double subPhase[count];
    alignas (64) double subInc[count];
    alignas (64) double subStepSin[count];
    alignas (64) double subStepCos[count];
    // The same count as soundingCount, held as doubles so it can be compared in the
    // double-precision sub-oscillator lanes.
    alignas (64) double soundingSamples[count]; // samples before the envelope went idle
    alignas (32) std::int32_t soundingCount[count];
    alignas (32) std::uint32_t noise[count];
    // Per sample of the chunk; runEnvelopes fills it before renderLanes reads it.
    alignas (32) float level[maxChunk][count]; // envelope x amplitude, 0 once idle
    alignas (32) float amplitude[count];
    // Each lane's source voice, where the envelope, phases, sub phase and noise are written back
    // after the chunk.
    SynthVoice* voice[count];
};

// What every voice of a chunk shares.
struct Synth::ChunkShape
{
    int unison, waveA, waveB;
    // exp2 (detune x spread / 1200): detune in cents, spread from -1 to 1 across the copies.
    double ratio[SynthVoice::maxUnison]; // oscillator A's detune; B runs the other way
    // Pan x oscillator share x 1/sqrt(unison), per copy.
    float gainAL[SynthVoice::maxUnison], gainAR[SynthVoice::maxUnison];
    float gainBL[SynthVoice::maxUnison], gainBR[SynthVoice::maxUnison];
    float noiseGain, subGain;
    // The share of the remaining glide distance left after this chunk: exp (-n / glide samples).
    float glideFactor; // per chunk, 0 without glide
    float trackGlideFactor;
};

// The lane helpers below are always inlined, so no vector ever crosses a call boundary.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace
{
using FloatLanes = float __attribute__ ((vector_size (laneCount * sizeof (float))));
using IntLanes = std::int32_t __attribute__ ((vector_size (laneCount * sizeof (std::int32_t))));
using UintLanes = std::uint32_t __attribute__ ((vector_size (laneCount * sizeof (std::uint32_t))));
using HalfLanes = float __attribute__ ((vector_size (laneCount / 2 * sizeof (float))));
// Doubles run in two halves of four: wider generic vectors compile to scalar compares.
using DoubleHalf = double __attribute__ ((vector_size (laneCount / 2 * sizeof (double))));
using LongHalf = std::int64_t __attribute__ ((vector_size (laneCount / 2 * sizeof (std::int64_t))));
using PhaseHalf = std::uint64_t __attribute__ ((vector_size (laneCount / 2 * sizeof (std::uint64_t))));

// memcpy makes no claim about the source's alignment or type, and compiles to a plain vector load.
template <typename Lanes, typename Scalar>
[[gnu::always_inline]] inline Lanes loadLanes (const Scalar* source) noexcept
{
    Lanes v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

template <typename Lanes, typename Scalar>
[[gnu::always_inline]] inline void storeLanes (Scalar* destination, const Lanes& v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

template <typename Lanes, typename Scalar>
[[gnu::always_inline]] inline Lanes splat (Scalar value) noexcept
{
    // Adding a scalar to a vector adds it to every lane, so a zero vector plus the value
    // broadcasts it.
    return Lanes {} + value;
}

[[gnu::always_inline]] inline FloatLanes toFloat (const DoubleHalf& low, const DoubleHalf& high) noexcept
{
    // Low half becomes lanes 0 .. 3, high half lanes 4 .. 7, matching how the doubles are split
    // everywhere else.
    return __builtin_shufflevector (__builtin_convertvector (low, HalfLanes), __builtin_convertvector (high, HalfLanes),
                                    0, 1, 2, 3, 4, 5, 6, 7);
}

// Phase after one step; below 2 cycles, so one subtraction wraps it as phase -= floor (phase) would.
[[gnu::always_inline]] inline DoubleHalf advancePhase (const DoubleHalf& phase, const DoubleHalf& inc) noexcept
{
    const DoubleHalf one = splat<DoubleHalf> (1.0);
    const DoubleHalf p = phase + inc;
    // Both the phase and the increment are below 1, so the sum is below 2 and a single subtraction
    // returns it to 0 .. 1.
    return p >= one ? p - one : p;
}

[[gnu::always_inline]] inline float sumOfLanes (const FloatLanes& v) noexcept
{
    // The lanes are added in a fixed tree, 0+4, 1+5, 2+6, 3+7 and then across pairs. The sum
    // therefore has the same rounding on every call.
    HalfLanes h = __builtin_shufflevector (v, v, 0, 1, 2, 3) + __builtin_shufflevector (v, v, 4, 5, 6, 7);
    h += __builtin_shufflevector (h, h, 2, 3, 0, 1);
    return h[0] + h[1];
}

// sin and cos of 2 pi p for p in 0 .. 1, to double precision: p is split exactly into quarter turns and a
// remainder within 1/8 of a turn, where the series below are exact to well under one unit in the last place.
[[gnu::always_inline]] inline void sinCosOfCycles (const DoubleHalf& p, DoubleHalf& sine, DoubleHalf& cosine) noexcept
{
    const DoubleHalf shifter = splat<DoubleHalf> (0x1.8p52); // adding it rounds to an integer
    const DoubleHalf shifted = p * 4.0 + shifter;
    // quarters is p x 4 rounded to the nearest integer, leaving a remainder of at most 1/8 turn
    // either side.
    const DoubleHalf quarters = shifted - shifter;
    // The cast reinterprets the bits. At 1.5 x 2^52 one unit in the last place is 1, so the low
    // mantissa bits hold the rounded integer, and & 3 gives it modulo 4. Example: p 0.3 gives 1.2,
    // rounded to 1, so quadrant 1 and a remainder of 0.05 turn.
    const LongHalf quadrant = (LongHalf) shifted & 3;
    const DoubleHalf x = (p - quarters * 0.25) * 6.283185307179586476925;
    const DoubleHalf x2 = x * x;

    // Odd Taylor terms of sine up to x^15 (1/15!), evaluated by Horner's rule in x^2.
    DoubleHalf s = splat<DoubleHalf> (1.0 / 1307674368000.0);
    s = s * x2 - 1.0 / 6227020800.0;
    s = s * x2 + 1.0 / 39916800.0;
    s = s * x2 - 1.0 / 362880.0;
    s = s * x2 + 1.0 / 5040.0;
    s = s * x2 - 1.0 / 120.0;
    s = s * x2 + 1.0 / 6.0;
    s = x - x * x2 * s;

    // Even Taylor terms of cosine up to x^16 (1/16!).
    DoubleHalf c = splat<DoubleHalf> (1.0 / 20922789888000.0);
    c = c * x2 - 1.0 / 87178291200.0;
    c = c * x2 + 1.0 / 479001600.0;
    c = c * x2 - 1.0 / 3628800.0;
    c = c * x2 + 1.0 / 40320.0;
    c = c * x2 - 1.0 / 720.0;
    c = c * x2 + 1.0 / 24.0;
    c = c * x2 - 0.5;
    c = 1.0 + x2 * c;

    // Quarter turns: (sin, cos) -> (cos, -sin) -> (-sin, -cos) -> (-cos, sin).
    const LongHalf zero {};
    // Continuing p 0.3: quadrant 1 swaps, so the sine is cos (0.05 turn). Adding 1 gives 2, so the
    // cosine is -sin (0.05 turn), which is cos (0.3 turn).
    const DoubleHalf swappedSin = (quadrant & 1) != zero ? c : s;
    const DoubleHalf swappedCos = (quadrant & 1) != zero ? s : c;
    sine = (quadrant & 2) != zero ? -swappedSin : swappedSin;
    cosine = ((quadrant + 1) & 2) != zero ? -swappedCos : swappedCos;
}

// polyBlep of a phase given as its signed distance s from the edge (s = t, or t - 1 past the middle):
// (1 - |s/dt|)^2, negative at and after the edge, positive before it, 0 further than dt away.
[[gnu::always_inline]] inline FloatLanes edgeCorrection (const FloatLanes& s, const FloatLanes& inverseDt) noexcept
{
    const UintLanes signBit = splat<UintLanes> (0x80000000u);
    const FloatLanes zero {};
    const FloatLanes x = s * inverseDt;
    // Clearing the sign bit is |x|, so r = max (0, 1 - |s / dt|).
    FloatLanes r = splat<FloatLanes> (1.0f) - (FloatLanes) ((UintLanes) x & ~signBit);
    r = r > zero ? r : zero;
    const FloatLanes b = r * r;
    // The result takes the opposite sign of s. At s = 0.5 dt the result is -0.25, and at s = -0.5
    // dt it is +0.25.
    return (FloatLanes) ((UintLanes) b ^ (((UintLanes) s & signBit) ^ signBit));
}

// sin (2 pi s) for s in -0.5 .. 0.5 cycles.
[[gnu::always_inline]] inline FloatLanes sineOfCycles (const FloatLanes& cycles) noexcept
{
    FloatLanes s = cycles;
    const FloatLanes quarter = splat<FloatLanes> (0.25f), half = splat<FloatLanes> (0.5f);
    // sin (2 pi s) = sin (2 pi (0.5 - s)) folds the range into -0.25 .. 0.25 cycles: s 0.4 is read
    // as 0.1.
    s = s > quarter ? half - s : s;
    s = s < -quarter ? -half - s : s;
    const FloatLanes x = s * 6.2831853071795864f;
    const FloatLanes x2 = x * x;
    // Taylor series of sine up to x^11 (1/11!), in single precision.
    FloatLanes p = splat<FloatLanes> (-2.5052108385441719e-8f);
    p = p * x2 + 2.7557319223985893e-6f;
    p = p * x2 - 1.9841269841269841e-4f;
    p = p * x2 + 8.3333333333333333e-3f;
    p = p * x2 - 1.6666666666666667e-1f;
    return x + x * x2 * p;
}

// One oscillator shape over eight lanes. The top 32 bits of a fixed-point phase, read as signed, are its
// distance from the wrap in 2^-32 cycles (p, or p - 1 past the middle); adding a constant to them gives
// the distance from any other edge, so every edge correction sees an exact distance.
template <int shape>
[[gnu::always_inline]] inline FloatLanes oscillatorValue (const IntLanes& top, const FloatLanes& inverseDt) noexcept
{
    const FloatLanes toCycles = splat<FloatLanes> (0x1p-32f);
    const FloatLanes plusOne = splat<FloatLanes> (1.0f), minusOne = splat<FloatLanes> (-1.0f);
    const IntLanes zero {};
    const UintLanes half = splat<UintLanes> (0x80000000u), threeQuarters = splat<UintLanes> (0xC0000000u);
    const FloatLanes t = __builtin_convertvector (top, FloatLanes); // 2^-32 cycles

    if constexpr (shape == 0)
    {
        // top as signed is the phase in -0.5 .. 0.5 cycles, whose sine equals the sine of the
        // phase: 0.75 reads as -0.25 and gives -1.
        return sineOfCycles (t * toCycles);
    }
    else if constexpr (shape == 1)
    {
        // The xor moves the phase by half a cycle, so read as signed m is p - 0.5. The mask on the
        // float bits takes |p - 0.5|, giving 1 - 4 |p - 0.5|, the same triangle as the scalar
        // oscillator.
        const FloatLanes m = __builtin_convertvector ((IntLanes) ((UintLanes) top ^ half), FloatLanes);
        return plusOne - 4.0f * toCycles * (FloatLanes) ((UintLanes) m & splat<UintLanes> (0x7fffffffu));
    }
    else if constexpr (shape == 2)
    {
        // Below the middle top is p and the naive value is 2p - 1; above it top is p - 1 and
        // adding 1 gives 2p - 1 again. The correction rounds the drop at the wrap.
        return (t * (2.0f * 0x1p-32f) + (top < zero ? plusOne : minusOne)) - edgeCorrection (t, inverseDt);
    }
    else if constexpr (shape == 3)
    {
        const IntLanes fromMiddle = (IntLanes) ((UintLanes) top ^ half);
        const FloatLanes m = __builtin_convertvector (fromMiddle, FloatLanes);
        // High for the first half of the cycle, with one correction at the rising edge (the wrap)
        // and one at the falling edge (the middle).
        return (fromMiddle < zero ? plusOne : minusOne) + edgeCorrection (t, inverseDt) - edgeCorrection (m, inverseDt);
    }
    else
    {
        // 25 % duty: rises at 0, falls at 0.25; the 0.5 removes the mean.
        const IntLanes fromFall = (IntLanes) ((UintLanes) top + threeQuarters);
        const FloatLanes m = __builtin_convertvector (fromFall, FloatLanes);
        const FloatLanes naive = (top >= zero && fromFall < zero) ? plusOne : minusOne;
        return naive + edgeCorrection (t, inverseDt) - edgeCorrection (m, inverseDt) + 0.5f;
    }
}

// All unison copies of one oscillator in one pass, so each sample's sums stay in registers; the copies
// are added in order, as one pass per copy would add them.
template <int shape, int copies>
[[gnu::always_inline]] inline void addCopies (std::uint64_t (*phases)[laneCount],
                                              const std::uint64_t (*increments)[laneCount],
                                              const float (*inverseDts)[laneCount], const float* gainL,
                                              const float* gainR, FloatLanes* sumL, FloatLanes* sumR, int n) noexcept
{
    constexpr auto size = (std::size_t) copies;
    FloatLanes inverseDt[size];
    PhaseHalf incLow[size], incHigh[size], low[size], high[size];
    for (int c = 0; c < copies; ++c)
    {
        // The 2^-32 factor lets inverseDt multiply distances still counted in 2^-32 cycles and
        // give s / dt directly.
        inverseDt[c] = loadLanes<FloatLanes> (inverseDts[c]) * 0x1p-32f;
        incLow[c] = loadLanes<PhaseHalf> (increments[c]);
        incHigh[c] = loadLanes<PhaseHalf> (increments[c] + 4);
        low[c] = loadLanes<PhaseHalf> (phases[c]);
        high[c] = loadLanes<PhaseHalf> (phases[c] + 4);
    }

    for (int i = 0; i < n; ++i)
    {
        FloatLanes l = sumL[i], r = sumR[i];
        for (int c = 0; c < copies; ++c)
        {
            // The odd 32-bit words, which are the upper halves of the eight 64-bit phases on a
            // little-endian target.
            const IntLanes top = (IntLanes) __builtin_shufflevector ((UintLanes) low[c], (UintLanes) high[c], 1, 3, 5,
                                                                      7, 9, 11, 13, 15);
            // Unsigned addition wraps modulo 2^64, which is exactly one cycle, so the phase needs
            // no wrap test.
            low[c] += incLow[c];
            high[c] += incHigh[c];
            const FloatLanes y = oscillatorValue<shape> (top, inverseDt[c]);
            l += y * gainL[c];
            r += y * gainR[c];
        }
        sumL[i] = l;
        sumR[i] = r;
    }

    for (int c = 0; c < copies; ++c)
    {
        storeLanes (phases[c], low[c]);
        storeLanes (phases[c] + 4, high[c]);
    }
}

template <int shape>
[[gnu::always_inline]] inline void addCopies (std::uint64_t (*phases)[laneCount],
                                              const std::uint64_t (*increments)[laneCount],
                                              const float (*inverseDts)[laneCount], const float* gainL,
                                              const float* gainR, int unison, FloatLanes* sumL, FloatLanes* sumR,
                                              int n) noexcept
{
    // Only 1 .. 4 copies have an unrolled pass; any other count adds nothing.
    switch (unison)
    {
        case 1: addCopies<shape, 1> (phases, increments, inverseDts, gainL, gainR, sumL, sumR, n); break;
        case 2: addCopies<shape, 2> (phases, increments, inverseDts, gainL, gainR, sumL, sumR, n); break;
        case 3: addCopies<shape, 3> (phases, increments, inverseDts, gainL, gainR, sumL, sumR, n); break;
        case 4: addCopies<shape, 4> (phases, increments, inverseDts, gainL, gainR, sumL, sumR, n); break;
        default: break;
    }
}

[[gnu::always_inline]] inline void addOscillators (int shape, std::uint64_t (*phases)[laneCount],
                                                   const std::uint64_t (*increments)[laneCount],
                                                   const float (*inverseDts)[laneCount], const float* gainL,
                                                   const float* gainR, int unison, FloatLanes* sumL, FloatLanes* sumR,
                                                   int n) noexcept
{
    switch (shape)
    {
        case 0: addCopies<0> (phases, increments, inverseDts, gainL, gainR, unison, sumL, sumR, n); break;
        case 1: addCopies<1> (phases, increments, inverseDts, gainL, gainR, unison, sumL, sumR, n); break;
        case 2: addCopies<2> (phases, increments, inverseDts, gainL, gainR, unison, sumL, sumR, n); break;
        case 3: addCopies<3> (phases, increments, inverseDts, gainL, gainR, unison, sumL, sumR, n); break;
        case 4: addCopies<4> (phases, increments, inverseDts, gainL, gainR, unison, sumL, sumR, n); break;
        default: break; // any other shape is silent
    }
}

} // namespace

Synth::ChunkShape Synth::makeChunkShape (int n) const noexcept
{
    ChunkShape shape {};
    const int u = settings.unison;
    shape.unison = u;
    shape.waveA = settings.waveA;
    shape.waveB = settings.waveB;

    float gainL[SynthVoice::maxUnison] {}, gainR[SynthVoice::maxUnison] {};
    if (u >= 2)
    {
        for (int i = 0; i < u; ++i)
        {
            // Spreads the copies evenly from -1 to 1. With u = 3, the spreads are -1, 0 and 1, and
            // the pans are -0.8, 0 and 0.8.
            const double spread = 2.0 * i / (u - 1) - 1.0;
            shape.ratio[i] = std::exp2 (settings.detune * spread / 1200.0);
            const double pan = 0.8 * spread;
            // Equal power: gainL² + gainR² = 1. At pan -0.8 the gains are sqrt 0.9 ≈ 0.95 on the
            // left and sqrt 0.1 ≈ 0.32 on the right.
            gainL[i] = (float) std::sqrt ((1.0 - pan) / 2.0);
            gainR[i] = (float) std::sqrt ((1.0 + pan) / 2.0);
        }
    }
    else
    {
        shape.ratio[0] = 1.0;
        gainL[0] = gainR[0] = centreGain;
    }

    // Scaling by 1/sqrt (u) keeps the summed power of uncorrelated copies about the same for any
    // copy count.
    const float unisonScale = 1.0f / std::sqrt ((float) u);
    const float mix = std::clamp (settings.oscMix, 0.0f, 1.0f);
    for (int i = 0; i < u; ++i)
    {
        shape.gainAL[i] = gainL[i] * (1.0f - mix) * unisonScale;
        shape.gainAR[i] = gainR[i] * (1.0f - mix) * unisonScale;
        shape.gainBL[i] = gainL[i] * mix * unisonScale;
        shape.gainBR[i] = gainR[i] * mix * unisonScale;
    }
    shape.noiseGain = settings.noiseLevel * 0.5f;
    shape.subGain = settings.subLevel;

    const double glideMs = settings.glide;
    // With a 64-sample chunk and 100 ms glide at 48 kHz, the factor is exp (-64 / 4800) ≈ 0.987,
    // so 1.3 % of the remaining distance is covered per chunk.
    shape.glideFactor = glideMs > 0.0 ? (float) std::exp (-n / (glideMs * 0.001 * sampleRate)) : 0.0f;
    const double trackGlideMs = std::max (glideMs, 12.0);
    // The track voice always glides over at least 12 ms, which smooths pitch-detector steps while
    // passing the sung vibrato.
    shape.trackGlideFactor = (float) std::exp (-n / (trackGlideMs * 0.001 * sampleRate));
    return shape;
}

void Synth::loadLane (VoiceLanes& lanes, int lane, SynthVoice& voice, PitchCache& cache, const ChunkShape& shape,
                      bool isTrackVoice) noexcept
{
    const double fs = sampleRate;
    const bool glides = isTrackVoice || settings.glide > 0.0f;
    // The pitch moves once per chunk and holds within it, so glide resolution is one chunk.
    if (glides)
        voice.currentNote = voice.targetNote
                            + (voice.currentNote - voice.targetNote)
                                  * (isTrackVoice ? shape.trackGlideFactor : shape.glideFactor);
    else
        voice.currentNote = voice.targetNote;

    // Semitones from note 69 (440 Hz) divided by 12. This value, not the note, keys the cache.
    const double exponent = (settings.octave * 12.0 + voice.currentNote + settings.fine * 0.01 + pitchBend - 69.0) / 12.0;
    const int u = shape.unison;
    const bool pitchMoved = exponent != cache.exponent;
    if (pitchMoved)
    {
        double frequency = 440.0 * std::exp2 (exponent);
        // The negated test also catches NaN and holds every oscillator below 0.45 of the rate.
        if (! (frequency < 0.45 * fs))
            frequency = 0.45 * fs;
        cache.exponent = exponent;
        cache.increment = frequency / fs;
        const double subInc = cache.increment * 0.5;
        cache.subStepSin = std::sin (twoPi * subInc);
        cache.subStepCos = std::cos (twoPi * subInc);
    }
    const double inc = cache.increment;

    // A detune, unison or pitch change rebuilds the per-copy steps; otherwise the cached
    // fixed-point steps are reused without exp2, sin or cos.
    if (pitchMoved || u != cache.unison || ! std::equal (shape.ratio, shape.ratio + u, cache.ratio))
    {
        cache.unison = u;
        for (int c = 0; c < u; ++c)
        {
            cache.ratio[c] = shape.ratio[c];
            // A detune ratio above 1 raises oscillator A and lowers B by the same ratio.
            const double incA = inc * shape.ratio[c], incB = inc / shape.ratio[c];
            // A large detune ratio can take the increment to 1 or more; taking its fraction keeps
            // toFixedPhase within 0 .. 1 and leaves the phase advance the same modulo one cycle.
            cache.stepA[c] = toFixedPhase (incA < 1.0 ? incA : incA - std::floor (incA));
            cache.stepB[c] = toFixedPhase (incB < 1.0 ? incB : incB - std::floor (incB));
            cache.inverseDtA[c] = (float) (1.0 / std::min (incA, 0.49));
            cache.inverseDtB[c] = (float) (1.0 / std::min (incB, 0.49));
        }
    }

    for (int c = 0; c < u; ++c)
    {
        lanes.incA[c][lane] = cache.stepA[c];
        lanes.incB[c][lane] = cache.stepB[c];
        lanes.inverseDtA[c][lane] = cache.inverseDtA[c];
        lanes.inverseDtB[c][lane] = cache.inverseDtB[c];
        // Phases live as doubles in the voice between chunks and as fixed point within a chunk, so
        // each chunk starts from the stored value.
        lanes.phaseA[c][lane] = toFixedPhase (voice.phaseA[c]);
        lanes.phaseB[c][lane] = toFixedPhase (voice.phaseB[c]);
    }

    // The sub's sine by phasor rotation, re-synchronised to its phase every chunk.
    lanes.subPhase[lane] = voice.subPhase;
    lanes.subInc[lane] = inc * 0.5;
    lanes.subStepSin[lane] = cache.subStepSin;
    lanes.subStepCos[lane] = cache.subStepCos;
    lanes.noise[lane] = voice.noiseState;

    // Velocity 0 gives 0.077 and velocity 1 gives 0.22, so soft notes still sound.
    lanes.amplitude[lane] = (voice.velocity * 0.65f + 0.35f) * 0.22f;
    lanes.voice[lane] = &voice;
}

// Not among the vector clones: without fused multiply-adds every lane rounds exactly as
// Synth::advanceEnvelope does, so each envelope changes state on the same sample.
void Synth::runEnvelopes (VoiceLanes& lanes, int count, int n) noexcept
{
    alignas (32) float level[laneCount] {}, attackStep[laneCount] {}, decayCoeff[laneCount] {},
        releaseCoeff[laneCount] {}, sustainLevel[laneCount] {}, amplitude[laneCount] {};
    alignas (32) std::int32_t state[laneCount] {}; // unused lanes stay idle
    // Read from lane 0, so it needs count ≥ 1; render calls this only after loading a lane.
    int sharedState = lanes.voice[0]->envelope.state; // -1 when the lanes' states differ
    for (int lane = 0; lane < count; ++lane)
    {
        const AdsrEnvelope& e = lanes.voice[lane]->envelope;
        level[lane] = e.level;
        state[lane] = e.state;
        attackStep[lane] = e.attackStep;
        decayCoeff[lane] = e.decayCoeff;
        releaseCoeff[lane] = e.releaseCoeff;
        sustainLevel[lane] = e.sustainLevel;
        amplitude[lane] = lanes.amplitude[lane];
        if (e.state != sharedState)
            sharedState = -1;
    }

    // Four lanes at a time: the baseline's vector width.
    using Floats = HalfLanes;
    using Ints = std::int32_t __attribute__ ((vector_size (4 * sizeof (std::int32_t))));
    alignas (16) std::int32_t soundingCount[laneCount];
    for (int h = 0; h < laneCount; h += 4)
    {
        Floats lv = loadLanes<Floats> (level + h);
        const Floats sustain = loadLanes<Floats> (sustainLevel + h), amp = loadLanes<Floats> (amplitude + h);
        Ints st = loadLanes<Ints> (state + h);
        Ints sounding {};

        // All ones for lanes that are not idle. The level is ANDed with it as bits, so idle and
        // unused lanes store 0.
        const Ints live = st != Ints {};
        bool done = false;
        if (sharedState == AdsrEnvelope::sustain)
        {
            // Nothing leaves sustain, so no lane needs a state test.
            for (int i = 0; i < n; ++i)
            {
                lv += (sustain - lv) * 0.001f;
                storeLanes (lanes.level[i] + h, (Floats) ((Ints) (lv * amp) & live));
            }
            // -1 & n is n: every live lane sounds for the whole chunk.
            sounding = live & n;
            done = true;
        }
        else if (sharedState == AdsrEnvelope::attack || sharedState == AdsrEnvelope::decay
                 || sharedState == AdsrEnvelope::release)
        {
            // Every lane in one state: that state alone, or, when a lane leaves it, the full step below.
            const Floats one = splat<Floats> (1.0f), threshold = splat<Floats> (0.0001f);
            // The fast path works on a copy. If a lane leaves its state, lv still holds the
            // starting level and the full step below redoes the chunk from there.
            Floats x = lv;
            Ints leaves {};
            if (sharedState == AdsrEnvelope::attack)
            {
                const Floats step = loadLanes<Floats> (attackStep + h);
                for (int i = 0; i < n; ++i)
                {
                    x += step;
                    leaves |= x >= one;
                    storeLanes (lanes.level[i] + h, (Floats) ((Ints) (x * amp) & live));
                }
            }
            else if (sharedState == AdsrEnvelope::decay)
            {
                const Floats decay = loadLanes<Floats> (decayCoeff + h);
                for (int i = 0; i < n; ++i)
                {
                    x = (x - sustain) * decay + sustain;
                    // Clearing the sign bit gives |x - sustain|, the same test as advanceEnvelope.
                    leaves |= (Floats) ((Ints) (x - sustain) & 0x7fffffff) < threshold;
                    storeLanes (lanes.level[i] + h, (Floats) ((Ints) (x * amp) & live));
                }
            }
            else
            {
                const Floats release = loadLanes<Floats> (releaseCoeff + h);
                for (int i = 0; i < n; ++i)
                {
                    x *= release;
                    leaves |= x < threshold;
                    storeLanes (lanes.level[i] + h, (Floats) ((Ints) (x * amp) & live));
                }
            }
            leaves &= live;
            done = (leaves[0] | leaves[1] | leaves[2] | leaves[3]) == 0;
            if (done)
            {
                lv = x;
                sounding = live & n;
            }
        }

        if (! done)
        {
            const Floats step = loadLanes<Floats> (attackStep + h), decay = loadLanes<Floats> (decayCoeff + h),
                         release = loadLanes<Floats> (releaseCoeff + h);
            const Floats one = splat<Floats> (1.0f), threshold = splat<Floats> (0.0001f);
            const Ints idleState {}, attackState = splat<Ints> ((std::int32_t) AdsrEnvelope::attack),
                       decayState = splat<Ints> ((std::int32_t) AdsrEnvelope::decay),
                       sustainState = splat<Ints> ((std::int32_t) AdsrEnvelope::sustain),
                       releaseState = splat<Ints> ((std::int32_t) AdsrEnvelope::release);
            // Each lane works out all four possible next levels and keeps the one its state
            // selects. An idle lane matches no mask, so its level becomes 0.
            for (int i = 0; i < n; ++i)
            {
                const Ints inAttack = st == attackState, inDecay = st == decayState, inSustain = st == sustainState,
                           inRelease = st == releaseState;
                const Floats attacked = lv + step;
                const Floats decayed = (lv - sustain) * decay + sustain;
                const Floats held = lv + (sustain - lv) * 0.001f;
                const Floats released = lv * release;
                const Floats distance = (Floats) ((Ints) (decayed - sustain) & 0x7fffffff);
                const Ints toDecay = inAttack & (attacked >= one);
                const Ints toSustain = inDecay & (distance < threshold);
                const Ints toIdle = inRelease & (released < threshold);

                // Each lane takes the value of its own state; the masks do not overlap.
                const Ints next = ((Ints) attacked & (inAttack & ~toDecay)) | ((Ints) one & toDecay)
                                  | ((Ints) decayed & (inDecay & ~toSustain)) | ((Ints) sustain & toSustain)
                                  | ((Ints) held & inSustain) | ((Ints) released & (inRelease & ~toIdle));
                lv = (Floats) next;
                // toIdle only clears a lane's state bits, and cleared bits are the idle state 0.
                st = (st & ~(toDecay | toSustain | toIdle)) | (decayState & toDecay) | (sustainState & toSustain);

                storeLanes (lanes.level[i] + h, lv * amp);
                // Subtracting a true mask (-1) adds 1, so each lane counts the samples after which
                // it was still not idle; an envelope never leaves idle within a chunk.
                sounding -= st != idleState;
            }
        }
        storeLanes (level + h, lv);
        storeLanes (state + h, st);
        storeLanes (soundingCount + h, sounding);
    }
    for (int lane = 0; lane < count; ++lane)
    {
        SynthVoice& voice = *lanes.voice[lane];
        voice.envelope.level = level[lane];
        voice.envelope.state = state[lane];
        // A note of -1 keeps an idle voice out of noteOn's same-note search and out of noteOff.
        if (voice.envelope.state == AdsrEnvelope::idle)
            voice.note = -1;
    }
    // Every lane, used or not, is written; unused lanes are idle and get 0, so their noise and sub
    // phase never move.
    for (int lane = 0; lane < laneCount; ++lane)
    {
        lanes.soundingCount[lane] = soundingCount[lane];
        lanes.soundingSamples[lane] = soundingCount[lane];
    }
}

KESTRALUM_VECTOR_CLONES void Synth::renderLanes (VoiceLanes& lanes, int count, const ChunkShape& shape, float* left,
                                                 float* right, int n) noexcept
{
    // Unused lanes run a quiet, finite oscillator at level 0.
    for (int lane = count; lane < VoiceLanes::count; ++lane)
    {
        for (int c = 0; c < shape.unison; ++c)
        {
            // render leaves lanes uninitialised, and loadLane fills only the first count; zeroing
            // the rest keeps garbage out of the shared vector sums.
            lanes.incA[c][lane] = lanes.incB[c][lane] = lanes.phaseA[c][lane] = lanes.phaseB[c][lane] = 0;
            lanes.inverseDtA[c][lane] = lanes.inverseDtB[c][lane] = 1.0f;
        }
        lanes.subPhase[lane] = lanes.subInc[lane] = lanes.subStepSin[lane] = 0.0;
        lanes.subStepCos[lane] = 1.0;
        lanes.noise[lane] = 1;
    }

    // One vector of eight voice lanes per sample; the copies of both oscillators add into it, and
    // the envelope and lane sum are applied afterwards.
    FloatLanes sumL[maxChunk], sumR[maxChunk];
    for (int i = 0; i < n; ++i)
        sumL[i] = sumR[i] = FloatLanes {};

    addOscillators (shape.waveA, lanes.phaseA, lanes.incA, lanes.inverseDtA, shape.gainAL, shape.gainAR, shape.unison,
                    sumL, sumR, n);
    addOscillators (shape.waveB, lanes.phaseB, lanes.incB, lanes.inverseDtB, shape.gainBL, shape.gainBR, shape.unison,
                    sumL, sumR, n);

    DoubleHalf subSin[2], subCos[2], subPhase[2], subInc[2], stepSin[2], stepCos[2], soundingSamples[2];
    for (int h = 0; h < 2; ++h)
    {
        subPhase[h] = loadLanes<DoubleHalf> (lanes.subPhase + 4 * h);
        // The sub sine is computed exactly once per chunk from the stored phase, then rotated, so
        // rounding error in the rotation never lasts past one chunk.
        sinCosOfCycles (subPhase[h], subSin[h], subCos[h]);
        subInc[h] = loadLanes<DoubleHalf> (lanes.subInc + 4 * h);
        stepSin[h] = loadLanes<DoubleHalf> (lanes.subStepSin + 4 * h);
        stepCos[h] = loadLanes<DoubleHalf> (lanes.subStepCos + 4 * h);
        soundingSamples[h] = loadLanes<DoubleHalf> (lanes.soundingSamples + 4 * h);
    }
    const IntLanes soundingCount = loadLanes<IntLanes> (lanes.soundingCount);
    UintLanes noise = loadLanes<UintLanes> (lanes.noise);
    const DoubleHalf zero {};
    const UintLanes signBit = splat<UintLanes> (0x80000000u);

    for (int i = 0; i < n; ++i)
    {
        // Read before the rotation, so sample i uses the sine at the start phase plus i
        // increments.
        const FloatLanes sub = toFloat (subSin[0], subSin[1]);
        const DoubleHalf index = splat<DoubleHalf> ((double) i);
        for (int h = 0; h < 2; ++h)
        {
            // Rotating (sin, cos) by the step angle is a complex multiplication by the cached step
            // sine and cosine.
            const DoubleHalf nextSin = subSin[h] * stepCos[h] + subCos[h] * stepSin[h];
            subCos[h] = subCos[h] * stepCos[h] - subSin[h] * stepSin[h];
            subSin[h] = nextSin;
            // A voice that went idle keeps its sub phase and noise where they stopped.
            subPhase[h] = advancePhase (subPhase[h], index < soundingSamples[h] ? subInc[h] : zero);
        }

        UintLanes x = noise;
        // A 32-bit xorshift with shifts 13, 17 and 5; the state is kept only while i <
        // soundingCount.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noise = splat<IntLanes> (i) < soundingCount ? x : noise;
        // state x 2^-31 - 1, exactly as nextRandom rounds it to float.
        const FloatLanes random = __builtin_convertvector ((IntLanes) (x ^ signBit), FloatLanes) * (1.0f / 2147483648.0f);

        // Noise and sub have no pan and no unison, so one value serves both sides.
        const FloatLanes common = (random * shape.noiseGain + sub * shape.subGain) * centreGain;
        const FloatLanes k = loadLanes<FloatLanes> (lanes.level[i]);
        // Weighting each lane by its own level and then summing the lanes mixes every voice of the
        // group into one sample. The += lets several flushes add into the same buffer.
        left[i] += sumOfLanes ((common + sumL[i]) * k);
        right[i] += sumOfLanes ((common + sumR[i]) * k);
    }

    storeLanes (lanes.subPhase, subPhase[0]);
    storeLanes (lanes.subPhase + 4, subPhase[1]);
    storeLanes (lanes.noise, noise);
}

void Synth::render (float* left, float* right, int numSamples, float* carrier)
{
    // Nothing sounds: the output is exactly zero and only the gains move on.
    if (countActiveVoices() == 0)
    {
        // Jumping the gains to their targets means the next sound starts at the current target
        // without a ramp.
        polyGain = polyGainTarget;
        trackGain = trackGainTarget;
        if (carrier != nullptr)
            std::fill (carrier, carrier + std::max (numSamples, 0), 0.0f);
        return;
    }

    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - start);
        // Zeroed because renderLanes adds into them.
        float voicesL[maxChunk] {}, voicesR[maxChunk] {}, trackL[maxChunk] {}, trackR[maxChunk] {};
        // Rebuilt per chunk because the glide factors depend on its length n.
        const ChunkShape shape = makeChunkShape (n);
        VoiceLanes lanes;
        int count = 0;

        const auto flush = [&] (float* l, float* r)
        {
            runEnvelopes (lanes, count, n);
            renderLanes (lanes, count, shape, l, r, n);
            for (int lane = 0; lane < count; ++lane)
            {
                SynthVoice& voice = *lanes.voice[lane];
                for (int c = 0; c < shape.unison; ++c)
                {
                    voice.phaseA[c] = fromFixedPhase (lanes.phaseA[c][lane]);
                    voice.phaseB[c] = fromFixedPhase (lanes.phaseB[c][lane]);
                }
                voice.subPhase = lanes.subPhase[lane];
                voice.noiseState = lanes.noise[lane];
            }
            count = 0;
        };

        for (int v = 0; v < numVoices; ++v)
        {
            if (voices[v].envelope.state == AdsrEnvelope::idle)
                continue;
            // Pitch caches follow voice index, and the track voice uses entry numVoices, so each
            // keeps its cached steps between chunks.
            loadLane (lanes, count++, voices[v], pitchCaches[v], shape, false);
            if (count == VoiceLanes::count)
                flush (voicesL, voicesR);
        }
        if (count > 0)
            flush (voicesL, voicesR);

        if (trackVoice.envelope.state != AdsrEnvelope::idle)
        {
            // The track voice gets a flush of its own into separate buffers, so it can take
            // trackGain and the longer glide; count is already 0 after the previous flush.
            loadLane (lanes, count++, trackVoice, pitchCaches[numVoices], shape, true);
            flush (trackL, trackR);
        }

        // A linear ramp across the chunk from the current gain to the target.
        const float polyStep = (polyGainTarget - polyGain) / (float) n;
        const float trackStep = (trackGainTarget - trackGain) / (float) n;
        float* l = left + start;
        float* r = right + start;

        for (int i = 0; i < n; ++i)
        {
            polyGain += polyStep;
            trackGain += trackStep;
            l[i] += voicesL[i] * polyGain + trackL[i] * trackGain;
            r[i] += voicesR[i] * polyGain + trackR[i] * trackGain;
        }
        // Exactly on target, so a gain of 0 stays silent.
        polyGain = polyGainTarget;
        trackGain = trackGainTarget;

        // The carrier is the sum of both sides of both voice groups before the poly and track
        // gains.
        if (carrier != nullptr)
            for (int i = 0; i < n; ++i)
                carrier[start + i] = voicesL[i] + voicesR[i] + trackL[i] + trackR[i];
    }
}

// Releasing voices count, so render keeps running until every release has finished.
int Synth::countActiveVoices() const noexcept
{
    int count = trackVoice.envelope.state != AdsrEnvelope::idle ? 1 : 0;
    for (const auto& voice : voices)
        if (voice.envelope.state != AdsrEnvelope::idle)
            ++count;
    return count;
}

// The scalar, double-precision form of the five oscillator shapes that oscillatorValue computes
// over lanes: 0 sine, 1 triangle, 2 saw, 3 square, 4 pulse of 25 % duty.
double Synth::oscillator (double& phase, double increment, int shape) noexcept
{
    const double p = phase;
    // The same 0.49 cap as the lanes' inverseDt, so the corrections never reach past half a cycle.
    const double dt = std::min (increment, 0.49);
    double y = 0.0;

    switch (shape)
    {
        case 0: y = std::sin (twoPi * p); break;
        case 1: y = 1.0 - 4.0 * std::abs (p - 0.5); break;
        case 2: y = (2.0 * p - 1.0) - polyBlep (p, dt); break;
        case 3: y = (p < 0.5 ? 1.0 : -1.0) + polyBlep (p, dt) - polyBlep (shiftedPhase (p, 0.5), dt); break;
        // 25 % duty; the 0.5 removes the pulse's mean.
        case 4: y = (p < 0.25 ? 1.0 : -1.0) + polyBlep (p, dt) - polyBlep (shiftedPhase (p, 0.75), dt) + 0.5; break;
        default: break;
    }

    // The value belongs to the phase before the step. The floor also wraps increments of one cycle
    // or more.
    phase += increment;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return y;
}

} // namespace kestralum
