/*
 * Zeroes the state of the band's two analysis and two synthesis biquads and both envelope levels;
 * attack and release coefficients, gains and pans keep their values.
 */
#include "engine/vocoder/VocoderBand.h"

namespace kestralum
{

void VocoderBand::reset() noexcept
{
    for (auto& f : analysis)
        f.reset();
    for (auto& f : synthesis)
        f.reset();
    modEnvelope = 0.0f;
    carrierEnvelope = 0.0f;
}

} // namespace kestralum
