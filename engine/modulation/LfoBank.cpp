/*
 * Runs the engine's two LFOs once per sub-block. prepare fixes the sample rate and clears the
 * running state. setTempo is called once per host block and setSlot once per sub-block, both
 * storing raw host and parameter values. advance then moves each phase, smooths the shape's value
 * and adds value × depth × amount into that slot's destination offset. modulatedValue applies the
 * offset in normalised units and converts back to the parameter's own units.
 */
#include "engine/modulation/LfoBank.h"

#include "engine/modulation/LfoWaveform.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
} // namespace

void LfoBank::prepare (double newSampleRate) noexcept
{
    // A zero, negative or non-finite rate falls back to 44100 so the phase step never divides by
    // zero.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    // -1 matches no sub-block length, so the next advance recomputes the stepped coefficient at
    // the new rate.
    steppedLength = -1;
    reset();
}

void LfoBank::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.phase = 0.0;
        slot.value = 0.0f;
        slot.smoothed = 0.0f;
        slot.held = 0.0f;
    }
    modulation.fill (0.0f);
}

void LfoBank::setTempo (double hostBpm, double hostPpq, bool isPlaying) noexcept
{
    bpm = std::isfinite (hostBpm) && hostBpm > 1.0 ? hostBpm : 120.0;
    ppq = std::isfinite (hostPpq) ? hostPpq : -1.0;
    playing = isPlaying;
}

void LfoBank::setSlot (int index, int shape, float rateHz, bool sync, float beats, float depth, int destination,
                       float amount) noexcept
{
    if (index < 0 || index >= numSlots)
        return;

    auto& slot = slots[(size_t) index];
    slot.shape = juce::jlimit (0, 6, shape);
    slot.rate = rateHz;
    slot.sync = sync;
    slot.beats = beats;
    slot.depth = depth;
    slot.destination = juce::jlimit (0, kNumLfoDestinations - 1, destination);
    slot.amount = amount;
}

void LfoBank::setInputLevel (float inputLevel) noexcept
{
    voiceEnvelope = std::clamp (finiteOr (3.0f * inputLevel, 0.0f), 0.0f, 1.0f);
}

void LfoBank::advance (int numSamples) noexcept
{
    // Offsets are summed over both slots, so they start from zero each call; two slots on one
    // destination add up.
    modulation.fill (0.0f);
    const double n = (double) std::max (numSamples, 0);
    // Phase follows the host only while it plays and gives a position.
    const bool locked = playing && ppq >= 0.0;

    for (auto& slot : slots)
    {
        // A cycle is at least 0.0625 quarter notes, and a non-finite length counts as 1.
        const double beats = std::max ((double) finiteOr (slot.beats, 1.0f), 0.0625);
        const double previous = slot.phase;

        if (slot.sync && locked)
        {
            slot.phase = std::fmod (ppq / beats, 1.0);
            if (slot.phase < 0.0)
                slot.phase += 1.0;
        }
        else
        {
            // Synced without a host position, the rate comes from the tempo: 120 bpm over 1 beat
            // gives 2 Hz.
            const double frequency = slot.sync ? (bpm / 60.0) / beats : (double) finiteOr (slot.rate, 0.0f);
            // At 2 Hz, 512 samples at 48000 Hz advance the phase by about 0.0213.
            const double next = slot.phase + n * frequency / sampleRate;
            slot.phase = next - std::floor (next);
            if (! (slot.phase >= 0.0 && slot.phase < 1.0)) // rounding of a tiny negative step, or overflow
                slot.phase = 0.0;
        }

        // A new random value at each wrap, and whenever the host position jumps back.
        if (slot.phase < previous)
        {
            randomState = randomState * 1664525u + 1013904223u;
            // The top 24 bits of the state run 0..16777215; dividing by 8388607.5 and subtracting
            // 1 maps them onto -1..1.
            slot.held = (float) ((double) (randomState >> 8) / 8388607.5 - 1.0);
        }

        float target = 0.0f;
        float coefficient = 1.0f;
        if (slot.shape == 6)
        {
            // Voice Env keeps coefficient 1, so it follows the envelope with no smoothing.
            target = std::clamp (voiceEnvelope, 0.0f, 1.0f);
        }
        else
        {
            target = lfoWaveform (slot.shape, slot.phase, slot.held);
            // Rounds the edges of the stepped shapes over 6 ms.
            if (slot.shape >= 3 && slot.shape <= 5)
            {
                if (steppedLength != numSamples)
                {
                    steppedLength = numSamples;
                    // One-pole step for one sub-block. At 48000 Hz, a 288-sample block (6 ms)
                    // gives 1 - e^-1 ≈ 0.63.
                    steppedCoefficient = (float) (1.0 - std::exp (-n / (sampleRate * 0.006)));
                }
                coefficient = steppedCoefficient;
            }
        }

        // With coefficient 1 the value jumps straight to the target.
        slot.smoothed += (target - slot.smoothed) * coefficient;
        slot.value = slot.smoothed;

        if (slot.destination > 0 && slot.destination < kNumLfoDestinations)
        {
            const float depth = std::clamp (finiteOr (slot.depth, 0.0f), 0.0f, 1.0f);
            const float amount = std::clamp (finiteOr (slot.amount, 0.0f), -1.0f, 1.0f);
            modulation[(size_t) slot.destination] += slot.value * depth * amount;
        }
    }

    // Moves the stored host position on, so the next sub-block of the same host block locks to the
    // later beat without a new setTempo.
    if (locked)
        ppq += n / sampleRate * bpm / 60.0;
}

float LfoBank::modulatedValue (const juce::RangedAudioParameter& parameter, int destination) const noexcept
{
    float normalised = parameter.getValue();
    const float offset = getOffset (destination);
    // The offset is in normalised units; the sum is clamped to 0..1 before conversion, so
    // modulation never leaves the parameter's range.
    if (offset != 0.0f)
        normalised = normalised + offset;
    return parameter.convertFrom0to1 (std::clamp (normalised, 0.0f, 1.0f));
}

} // namespace kestralum
