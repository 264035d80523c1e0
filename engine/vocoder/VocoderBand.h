#pragma once

#include "engine/tone/Biquad.h"

namespace kestralum
{

// Per-band gains and the state of the biquad path (used below 44.1 kHz and above 192 kHz).
struct VocoderBand
{
    float gain = 1.0f; // emphasis tilt
    float panLeft = 0.7f;
    float panRight = 0.7f;

    Biquad analysis[2];
    Biquad synthesis[2];

    float modAttack = 0.0f, modRelease = 0.0f, modEnvelope = 0.0f;
    float carrierAttack = 0.0f, carrierRelease = 0.0f, carrierEnvelope = 0.0f;

    // Clears filter and envelope states; coefficients and gains stay.
    void reset() noexcept;
};

} // namespace kestralum
