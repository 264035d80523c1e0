/*
 * Generates the vocoder's two carriers one sample at a time. The buzz is a sawtooth with its wrap
 * smoothed by a polynomial step correction, and its phase is held by the caller. The noise is
 * white noise from a seed the caller also holds. Both stay within about ±0.5.
 */
#include "engine/VocoderCarrier.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
// Residual of a band-limited step around the saw's wrap, dt the phase increment.
double polyBlep (double t, double dt) noexcept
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
} // namespace

// Turns a MIDI note into cycles per sample: note 69 at 48 kHz gives 440 / 48000 ≈ 0.00917.
double VocoderCarrier::buzzIncrement (float carrierNote, double sampleRate) noexcept
{
    return 440.0 * std::exp2 ((carrierNote - 69.0) / 12.0) / sampleRate;
}

float VocoderCarrier::nextBuzz (double& phase, double increment) noexcept
{
    // The correction width is kept below half a cycle, so the regions just after and just before
    // the wrap never overlap.
    const double d = std::min (0.49, increment);
    const auto value = (float) (((2.0 * phase - 1.0) - polyBlep (phase, d)) * 0.5);
    phase += increment;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return value;
}

float VocoderCarrier::nextNoise (std::uint32_t& seed) noexcept
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // This is xorshift32, so a zero seed stays zero. The unsigned result divided by 2^31, minus 1,
    // spans -1..1, and halving it gives ±0.5.
    return (float) (((double) seed * (1.0 / 2147483648.0) - 1.0) * 0.5);
}

} // namespace kestralum
