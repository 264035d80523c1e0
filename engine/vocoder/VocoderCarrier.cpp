/*
 * Steps the vocoder's built-in carriers one sample at a time: a note-to-phase-increment
 * conversion, a polyBLEP-corrected sawtooth and scaled white noise, with all state owned by the
 * caller.
 */
#include "engine/vocoder/VocoderCarrier.h"

#include "engine/synth/Synth.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

double VocoderCarrier::buzzIncrement (float carrierNote, double sampleRate) noexcept
{
    // Equal temperament with note 69 at 440 Hz; note 48 at 48 kHz gives 130.81 / 48000 ≈ 0.002725
    // per sample.
    return 440.0 * std::exp2 ((carrierNote - 69.0) / 12.0) / sampleRate;
}

float VocoderCarrier::nextBuzz (double& phase, double increment) noexcept
{
    // Only the correction width is capped below half a cycle; the phase still advances by the full
    // increment.
    const double d = std::min (0.49, increment);
    const auto value = (float) (((2.0 * phase - 1.0) - Synth::polyBlep (phase, d)) * 0.5);
    phase += increment;
    // Subtracting floor rather than 1 keeps the phase in 0..1 even when an increment exceeds 1.
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return value;
}

float VocoderCarrier::nextNoise (std::uint32_t& seed) noexcept
{
    return (float) (Synth::nextRandom (seed) * 0.5);
}

} // namespace kestralum
