#pragma once

#include "engine/modulation/LfoDestinations.h"
#include "engine/modulation/LfoSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace kestralum
{

// The engine's two LFOs. Once per sub-block the processor sets both slots, then calls advance(),
// which leaves one offset per destination (in normalised parameter units) for the modulated reads.
class LfoBank
{
public:
    static constexpr int numSlots = 2;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Once per host block, before the sub-blocks. bpm <= 1 (or not finite) means 120;
    // ppq < 0 (or not finite) means the host gives no position.
    void setTempo (double hostBpm, double hostPpq, bool isPlaying) noexcept;

    // Raw settings of one LFO; shape is clamped to 0..6 and destination to 0..27.
    void setSlot (int index, int shape, float rateHz, bool sync, float beats, float depth, int destination,
                  float amount) noexcept;

    // The processor's gated, gained input envelope; Voice Env follows three times it, limited to 1.
    void setInputLevel (float inputLevel) noexcept;

    void advance (int numSamples) noexcept;

    // Offset for a destination after the last advance; 0 for None or an index out of range.
    float getOffset (int destination) const noexcept
    {
        return destination > 0 && destination < kNumLfoDestinations ? modulation[(size_t) destination] : 0.0f;
    }

    // A parameter's value in its own units with the destination's offset applied.
    float modulatedValue (const juce::RangedAudioParameter& parameter, int destination) const noexcept;

    const LfoSlot& getSlot (int index) const noexcept { return slots[(size_t) juce::jlimit (0, numSlots - 1, index)]; }
    double getBpm() const noexcept { return bpm; }

private:
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double ppq = -1.0;
    bool playing = false;

    std::array<LfoSlot, numSlots> slots {};
    std::array<float, kNumLfoDestinations> modulation {};
    std::uint32_t randomState = 22222;
    float voiceEnvelope = 0.0f;

    // Edge rounding of the stepped shapes for the last sub-block length; the length repeats.
    int steppedLength = -1;
    float steppedCoefficient = 1.0f;
};

} // namespace kestralum
