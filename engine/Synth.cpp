/*
 * A polyphonic synth with a fixed pool of voices plus one extra track voice that follows a pitch
 * supplied from outside. Note and pedal events choose, start and release voices; render mixes all
 * active voices in chunks, ramping two bus gains toward targets set by setGainTargets. prepare
 * must run first: it sets the envelopes' rate, which setParameters reads from the first voice when
 * it works out envelope coefficients. The track voice sounds only while no key is held.
 */
#include "engine/Synth.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
// Equals the unison pan law's gain at pan 0, sqrt(0.5), so centred and spread voices match in
// level.
constexpr float centreGain = 0.70710677f;

double fractionOf (double x) noexcept { return x - std::floor (x); }

// frac(p + offset) for a phase already in 0..1, without a floor per sample.
double shiftedPhase (double p, double offset) noexcept
{
    const double q = p + offset;
    return q >= 1.0 ? q - 1.0 : q;
}

// Releasing voices do not count, so legato and polyphony trimming ignore notes already fading.
bool isSounding (const SynthVoice& voice) noexcept
{
    return voice.envelope.state != AdsrEnvelope::idle && voice.envelope.state != AdsrEnvelope::release;
}

// Keeps a finished voice from being revived into release and rendered again.
void releaseUnlessIdle (SynthVoice& voice) noexcept
{
    if (voice.envelope.state != AdsrEnvelope::idle)
        voice.envelope.state = AdsrEnvelope::release;
}
} // namespace

void Synth::prepare (double newSampleRate)
{
    // The processor already maps a missing rate to 44.1 kHz; a zero rate here would divide by zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    for (int i = 0; i < numVoices; ++i)
    {
        voices[i].envelope.sampleRate = sampleRate;
        // The multiplier is odd, so each voice index gets its own seed and thus its own noise and
        // start phases.
        voices[i].noiseState = 191034286u + (std::uint32_t) i * 1831565813u;
    }
    trackVoice.envelope.sampleRate = sampleRate;
    trackVoice.noiseState = 0x1234567u;

    // Reapplies the stored settings so every envelope coefficient follows the new rate.
    const auto stored = settings;
    setParameters (stored);
    clearVoices();
}

void Synth::reset() { clearVoices(); }

// Silences at once, without a release; glideFrom of -1 means the next note starts on its own
// pitch.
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
    glideFrom = -1.0f;
    sustainPedal = false;
}

// Voices above the new polyphony are released rather than cut, and noteOn never picks them again,
// so they fade and stay idle.
void Synth::setParameters (const SynthSettings& newSettings)
{
    settings = newSettings;
    settings.unison = std::clamp (settings.unison, 1, SynthVoice::maxUnison);
    settings.polyphony = std::clamp (settings.polyphony, 1, numVoices);

    // Every voice shares one rate, so the coefficients are worked out once and copied.
    AdsrEnvelope shape;
    shape.sampleRate = voices[0].envelope.sampleRate;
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
    // With excite 0.5 and inputLevel 0.05: 6 * 0.05 = 0.3, so the target is 0.5 + 0.5 * 0.3 =
    // 0.65; excite 0 always gives 1.
    polyGainTarget = (1.0f - excite) + excite * std::clamp (6.0f * inputLevel, 0.0f, 1.0f);
    // An input level of 0.4 or more already gives full track gain.
    trackGainTarget = std::clamp (2.5f * inputLevel, 0.0f, 1.0f);
}

void Synth::setEnvelope (AdsrEnvelope& envelope, float attackMs, float decayMs, float sustain,
                         float releaseMs) noexcept
{
    const double samplesPerMs = 0.001 * envelope.sampleRate;
    // A linear rise: 10 ms at 48 kHz is 480 samples, a step of 1/480; a time below one sample
    // reaches full level in a single sample.
    envelope.attackStep = (float) (1.0 / std::max (attackMs * samplesPerMs, 1.0));
    // The level covers 99 % of its distance in the set time.
    envelope.decayCoeff = (float) std::exp (-4.6 / std::max (decayMs * samplesPerMs, 1.0));
    envelope.releaseCoeff = (float) std::exp (-4.6 / std::max (releaseMs * samplesPerMs, 1.0));
    envelope.sustainLevel = std::clamp (sustain, 0.0f, 1.0f);
}

// Called once per sample: attack rises linearly to 1, decay and release approach their targets
// exponentially and snap once within 0.0001, and an idle envelope holds 0.
void Synth::advanceEnvelope (AdsrEnvelope& envelope) noexcept
{
    switch (envelope.state)
    {
        case AdsrEnvelope::attack:
            envelope.level += envelope.attackStep;
            if (envelope.level >= 1.0f)
            {
                envelope.level = 1.0f;
                envelope.state = AdsrEnvelope::decay;
            }
            break;

        case AdsrEnvelope::decay:
            // Scales the remaining distance above or below the sustain level, so it works whether
            // sustain is above or below the current level.
            envelope.level = (envelope.level - envelope.sustainLevel) * envelope.decayCoeff + envelope.sustainLevel;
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
            if (envelope.level < 0.0001f)
            {
                envelope.level = 0.0f;
                envelope.state = AdsrEnvelope::idle;
            }
            break;

        default:
            envelope.level = 0.0f;
            break;
    }
}

// Polyphony 1 runs one monophonic voice. Otherwise the pick order is: a voice already playing this
// note, the first idle voice, the quietest releasing voice, then the oldest by stamp.
void Synth::noteOn (int note, float velocity)
{
    const int polyphony = settings.polyphony;

    if (polyphony == 1)
    {
        auto& voice = voices[0];
        // Legato only while the previous note is still held and sounding, so the envelope carries
        // on and only the pitch moves.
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
        for (int i = 0; i < polyphony; ++i)
            if (voices[i].envelope.state == AdsrEnvelope::release
                && (chosen < 0 || voices[i].envelope.level < voices[chosen].envelope.level))
                chosen = i;
    }

    if (chosen < 0)
    {
        chosen = 0;
        for (int i = 1; i < polyphony; ++i)
            if (voices[i].stamp < voices[chosen].stamp)
                chosen = i;
    }

    startVoice (voices[chosen], note, velocity, false);
    recountHeld();
}

void Synth::startVoice (SynthVoice& voice, int note, float velocity, bool legato) noexcept
{
    // Captured before anything changes: only a voice starting from idle gets fresh oscillator
    // phases.
    const int previousState = voice.envelope.state;

    voice.note = note;
    voice.held = true;
    voice.sustained = false;
    voice.velocity = velocity;
    voice.stamp = ++stampCounter;
    voice.targetNote = (float) note;

    // With glide on, a new note starts at the last played note; a legato note keeps its current
    // pitch and glides on from there.
    if (settings.glide > 0.0f && glideFrom >= 0.0f)
    {
        if (! legato)
            voice.currentNote = glideFrom;
    }
    else if (! legato)
    {
        voice.currentNote = (float) note;
    }

    if (previousState == AdsrEnvelope::idle)
    {
        // Free-running start phases keep stacked unison copies from starting in step.
        for (int i = 0; i < SynthVoice::maxUnison; ++i)
        {
            voice.phaseA[i] = fractionOf (nextRandom (voice.noiseState) * 0.5 + 0.5);
            voice.phaseB[i] = fractionOf (nextRandom (voice.noiseState) * 0.5 + 0.5);
        }
        voice.subPhase = 0.0;
    }

    // A stolen or retriggered voice rises from its current level.
    if (! legato)
        voice.envelope.state = AdsrEnvelope::attack;

    // Recorded for every note, so in polyphonic mode too the next voice glides from the last note
    // played.
    glideFrom = (float) note;
}

// Every held voice on this note lets go; with the pedal down it is only marked, so setSustain can
// release it later.
void Synth::noteOff (int note)
{
    for (auto& voice : voices)
    {
        if (voice.note == note && voice.held)
        {
            voice.held = false;
            if (sustainPedal)
                voice.sustained = true;
            else
                releaseUnlessIdle (voice);
        }
    }
    recountHeld();
}

// Lifting the pedal releases only voices marked while it was down; keys still held keep sounding.
void Synth::setSustain (bool down)
{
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

// Releases sustained voices too but leaves the pedal flag as it is.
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

// heldCount gates the track voice, which starts only while no key is held.
void Synth::recountHeld() noexcept
{
    heldCount = (int) std::count_if (std::begin (voices), std::end (voices), [] (const SynthVoice& v) { return v.held; });
}

// Starts the voice only on the change to held; later calls just move its target. If it is still
// releasing, it keeps its pitch and phases and glides from there.
void Synth::updateTrackVoice (bool enabled, bool sounding, float note)
{
    // A non-finite pitch counts as no pitch rather than reaching the oscillators.
    if (! std::isfinite (note))
        note = -1.0f;

    auto& voice = trackVoice;

    if (enabled && heldCount == 0 && sounding && note > 0.0f)
    {
        if (! voice.held)
        {
            voice.held = true;
            voice.note = (int) std::lround (note);
            voice.velocity = 0.8f;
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
        voice.held = false;
        releaseUnlessIdle (voice);
    }
}

// Output is added onto left and right, while carrier is overwritten with the plain sum of both
// sides before the bus gains. Each chunk ramps the gains linearly: from 0.5 to 1 over 64 samples
// is a step of 0.0078125 per sample.
void Synth::render (float* left, float* right, int numSamples, float* carrier)
{
    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - start);
        // Zeroed each chunk, since renderVoice adds into them.
        float voicesL[maxChunk] {}, voicesR[maxChunk] {}, trackL[maxChunk] {}, trackR[maxChunk] {};

        for (auto& voice : voices)
            if (voice.envelope.state != AdsrEnvelope::idle)
                renderVoice (voice, voicesL, voicesR, n, false);

        if (trackVoice.envelope.state != AdsrEnvelope::idle)
            renderVoice (trackVoice, trackL, trackR, n, true);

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

        if (carrier != nullptr)
            for (int i = 0; i < n; ++i)
                carrier[start + i] = voicesL[i] + voicesR[i] + trackL[i] + trackR[i];
    }
}

void Synth::renderVoice (SynthVoice& voice, float* left, float* right, int n, bool isTrackVoice) noexcept
{
    const double fs = sampleRate;

    double glideMs = settings.glide;
    if (isTrackVoice)
        glideMs = std::max (glideMs, 12.0);
    // Glide moves once per chunk: at 12 ms, 48 kHz and a 64-sample chunk, exp(-64/576) is about
    // 0.895, so about 10.5 % of the remaining distance is covered each chunk.
    if (glideMs > 0.0)
        voice.currentNote = voice.targetNote
                            + (voice.currentNote - voice.targetNote) * (float) std::exp (-n / (glideMs * 0.001 * fs));
    else
        voice.currentNote = voice.targetNote;

    // Note 69 at octave 0, fine 0 and no bend gives 440 Hz; fine is in cents, pitchBend in
    // semitones.
    double frequency = 440.0 * std::exp2 ((settings.octave * 12.0 + voice.currentNote + settings.fine * 0.01
                                           + pitchBend - 69.0) / 12.0);
    // Written negated so a NaN frequency is clamped too.
    if (! (frequency < 0.45 * fs))
        frequency = 0.45 * fs;
    const double inc = frequency / fs;

    const int u = settings.unison;
    double incA[SynthVoice::maxUnison], incB[SynthVoice::maxUnison];
    float gainL[SynthVoice::maxUnison], gainR[SynthVoice::maxUnison];

    if (u >= 2)
    {
        for (int i = 0; i < u; ++i)
        {
            // Spreads copies evenly from -1 to 1; with three copies: -1, 0, 1.
            const double spread = 2.0 * i / (u - 1) - 1.0;
            const double ratio = std::exp2 (settings.detune * spread / 1200.0);
            incA[i] = inc * ratio;
            incB[i] = inc / ratio; // B detunes the other way
            const double pan = 0.8 * spread;
            // Equal-power pan: spread 1 gives pan 0.8, so gains of sqrt(0.1), about 0.32, and
            // sqrt(0.9), about 0.95.
            gainL[i] = (float) std::sqrt ((1.0 - pan) / 2.0);
            gainR[i] = (float) std::sqrt ((1.0 + pan) / 2.0);
        }
    }
    else
    {
        incA[0] = incB[0] = inc;
        gainL[0] = gainR[0] = centreGain;
    }

    // Four copies give 0.5, keeping the summed level near one copy's.
    const float unisonScale = 1.0f / std::sqrt ((float) u);
    const float mix = std::clamp (settings.oscMix, 0.0f, 1.0f);
    // Velocity 1 gives 0.22; velocity 0 still gives 0.077.
    const float amplitude = (voice.velocity * 0.65f + 0.35f) * 0.22f;
    const int waveA = settings.waveA, waveB = settings.waveB;
    const float noiseGain = settings.noiseLevel * 0.5f;
    const float subGain = settings.subLevel;
    const double subInc = inc * 0.5;
    auto& envelope = voice.envelope;

    // The sub's sine by phasor rotation, re-synchronised to its phase every chunk: one sin per voice and chunk.
    const double subStepCos = std::cos (twoPi * subInc), subStepSin = std::sin (twoPi * subInc);
    double subSin = std::sin (twoPi * voice.subPhase), subCos = std::cos (twoPi * voice.subPhase);

    for (int i = 0; i < n; ++i)
    {
        advanceEnvelope (envelope);
        // A voice that finishes mid-chunk stops there and frees its note; the rest of the chunk
        // stays untouched.
        if (envelope.state == AdsrEnvelope::idle)
        {
            voice.note = -1;
            return;
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (int c = 0; c < u; ++c)
        {
            const double a = oscillator (voice.phaseA[c], incA[c], waveA);
            const double b = oscillator (voice.phaseB[c], incB[c], waveB);
            const float y = (float) (a * (1.0f - mix) + b * mix);
            sumL += y * gainL[c];
            sumR += y * gainR[c];
        }

        const float sub = (float) subSin;
        // Rotating the phasor by one sub step per sample stands in for calling sin each sample.
        const double nextSin = subSin * subStepCos + subCos * subStepSin;
        subCos = subCos * subStepCos - subSin * subStepSin;
        subSin = nextSin;
        voice.subPhase += subInc;
        // The wrap keeps the stored phase in 0..1 for the next chunk's resync.
        if (voice.subPhase >= 1.0)
            voice.subPhase -= std::floor (voice.subPhase);

        const float noise = (float) nextRandom (voice.noiseState);
        // Noise and sub are not spread, so both sides get the same centred share.
        const float common = (noise * noiseGain + sub * subGain) * centreGain;
        const float k = envelope.level * amplitude;
        left[i] += (common + sumL * unisonScale) * k;
        right[i] += (common + sumR * unisonScale) * k;
    }
}

int Synth::countActiveVoices() const noexcept
{
    int count = trackVoice.envelope.state != AdsrEnvelope::idle ? 1 : 0;
    for (const auto& voice : voices)
        if (voice.envelope.state != AdsrEnvelope::idle)
            ++count;
    return count;
}

// The step is capped at 0.49 so the two BLEP regions never overlap. An unknown shape gives silence
// but still advances the phase.
double Synth::oscillator (double& phase, double increment, int shape) noexcept
{
    const double p = phase;
    const double dt = std::min (increment, 0.49);
    double y = 0.0;

    switch (shape)
    {
        case 0: y = std::sin (twoPi * p); break;
        // Rises from -1 at p = 0 to 1 at p = 0.5.
        case 1: y = 1.0 - 4.0 * std::abs (p - 0.5); break;
        case 2: y = (2.0 * p - 1.0) - polyBlep (p, dt); break;
        // The edges sit at p = 0 and p = 0.5; shifting by 0.5 moves the falling edge to where
        // polyBlep looks.
        case 3: y = (p < 0.5 ? 1.0 : -1.0) + polyBlep (p, dt) - polyBlep (shiftedPhase (p, 0.5), dt); break;
        // 25 % duty; the 0.5 removes the pulse's mean.
        case 4: y = (p < 0.25 ? 1.0 : -1.0) + polyBlep (p, dt) - polyBlep (shiftedPhase (p, 0.75), dt) + 0.5; break;
        default: break;
    }

    phase += increment;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return y;
}

// Smooths a jump across two samples: just after the wrap it runs from -1 up to 0, just before it
// from 0 up to 1, and it is 0 elsewhere.
double Synth::polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

// An xorshift generator: a zero state stays zero. The state maps from 0 .. 2^32-1 to -1 up to just
// under 1.
double Synth::nextRandom (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (double) state * (1.0 / 2147483648.0) - 1.0;
}

} // namespace kestralum
