#pragma once

#include <cstdint>

namespace kestralum
{

// The main vocoder's own carriers. The processor keeps the state (buzz phase, carrier
// note, noise seed); these step it one sample.
struct VocoderCarrier
{
    // The buzz plays this note until a pitch has been detected.
    static constexpr float initialNote = 48.0f;

    // Phase increment per sample of a buzz at a (fractional) MIDI note.
    static double buzzIncrement (float carrierNote, double sampleRate) noexcept;

    // Band-limited saw at half scale; advances the phase, which stays in 0..1.
    static float nextBuzz (double& phase, double increment) noexcept;

    // Uniform white noise in -0.5..0.5 (xorshift32).
    static float nextNoise (std::uint32_t& seed) noexcept;
};

} // namespace kestralum
