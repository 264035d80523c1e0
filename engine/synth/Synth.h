#pragma once

#include "engine/synth/AdsrEnvelope.h"
#include "engine/synth/SynthSettings.h"
#include "engine/synth/SynthVoice.h"

#include <cmath>
#include <cstdint>

namespace kestralum
{

// Sixteen MIDI voices plus a track voice that plays the singer's corrected pitch.
// Everything but prepare and reset runs on the audio thread and allocates nothing.
class Synth
{
public:
    static constexpr int numVoices = 16;
    static constexpr int maxChunk = 64;

    void prepare (double newSampleRate);
    void reset();

    // Once per sub-block, before render.
    void setParameters (const SynthSettings& newSettings);

    void noteOn (int note, float velocity); // velocity 0..1
    void noteOff (int note);
    void setSustain (bool down);
    void allNotesOff();
    void setPitchBend (float semitones) noexcept { pitchBend = semitones; }

    // Gain targets of the MIDI voices and the track voice, reached at the end of the next render chunk.
    void setPolyGainTarget (float target) noexcept { polyGainTarget = target; }
    void setTrackGainTarget (float target) noexcept { trackGainTarget = target; }
    // Both targets from "excite" (0..1) and the envelope of the input voice.
    void setGainTargets (float excite, float inputLevel) noexcept;

    // note: corrected sung pitch in MIDI note units (fractional), or -1 when there is none.
    void updateTrackVoice (bool enabled, bool sounding, float note);

    // Adds into left and right; writes the unscaled mono sum into carrier when it is given.
    void render (float* left, float* right, int numSamples, float* carrier);

    int countActiveVoices() const noexcept;

    const SynthSettings& getSettings() const noexcept { return settings; }
    const SynthVoice& getVoice (int index) const noexcept { return voices[index]; }
    const SynthVoice& getTrackVoice() const noexcept { return trackVoice; }
    int getHeldCount() const noexcept { return heldCount; }
    bool isSustainDown() const noexcept { return sustainPedal; }
    float getPitchBend() const noexcept { return pitchBend; }
    double getSampleRate() const noexcept { return sampleRate; }

    // One oscillator sample at phase, then the phase advances by increment (cycles per sample).
    static double oscillator (double& phase, double increment, int shape) noexcept;
    // Edge correction of a band-limited step at phase t, for a phase step dt.
    // Inline: the layers' and the vocoder's oscillators call it every sample.
    static double polyBlep (double t, double dt) noexcept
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

    // xorshift32; returns -1 <= r < 1.
    static double nextRandom (std::uint32_t& state) noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double) state * (1.0 / 2147483648.0) - 1.0;
    }

    static void setEnvelope (AdsrEnvelope& envelope, float attackMs, float decayMs, float sustain,
                             float releaseMs) noexcept;
    static void advanceEnvelope (AdsrEnvelope& envelope) noexcept;

private:
    struct VoiceLanes;
    struct ChunkShape;

    // The voice's increments and its sub oscillator's rotation, kept while its pitch and detune stay put.
    struct PitchCache
    {
        double exponent = -1.0e300; // no pitch yet
        double increment = 0.0, subStepSin = 0.0, subStepCos = 1.0;
        int unison = 0;
        double ratio[SynthVoice::maxUnison] {};
        std::uint64_t stepA[SynthVoice::maxUnison] {}, stepB[SynthVoice::maxUnison] {}; // fixed point
        float inverseDtA[SynthVoice::maxUnison] {}, inverseDtB[SynthVoice::maxUnison] {};
    };

    void clearVoices() noexcept;
    void recountHeld() noexcept;
    void startVoice (SynthVoice& voice, int note, float velocity, bool legato) noexcept;
    ChunkShape makeChunkShape (int n) const noexcept;
    void loadLane (VoiceLanes& lanes, int lane, SynthVoice& voice, PitchCache& cache, const ChunkShape& shape,
                   bool isTrackVoice) noexcept;
    static void runEnvelopes (VoiceLanes& lanes, int count, int n) noexcept;
    static void renderLanes (VoiceLanes& lanes, int count, const ChunkShape& shape, float* left, float* right,
                             int n) noexcept;

    double sampleRate = 44100.0;
    SynthSettings settings;
    SynthVoice voices[numVoices];
    SynthVoice trackVoice;
    PitchCache pitchCaches[numVoices + 1]; // the track voice's last
    // Attack, decay, sustain and release the envelopes were last designed for; NaN: not yet.
    float envelopeDesignedFor[4] { NAN, NAN, NAN, NAN };
    bool sustainPedal = false;
    float pitchBend = 0.0f; // semitones
    float polyGain = 1.0f, polyGainTarget = 1.0f;
    float trackGain = 0.0f, trackGainTarget = 0.0f;
    std::uint32_t stampCounter = 0;
    int heldCount = 0;
    float glideFrom = -1.0f; // note of the last start; negative after a reset
};

} // namespace kestralum
