/*
 * Gives an LFO shape's value at a phase in 0..1; shapes 0 to 4 span -1..1 and Gate spans 0..1.
 */
#include "engine/modulation/LfoWaveform.h"

#include <cmath>

namespace kestralum
{

float lfoWaveform (int shape, double phase, float held) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    switch (shape)
    {
        case 0: return (float) std::sin (twoPi * phase);
        // The triangle is -1 at phase 0, rises to 1 at 0.5 and falls back to -1.
        case 1: return (float) (1.0 - 4.0 * std::abs (phase - 0.5));
        case 2: return (float) (2.0 * phase - 1.0);
        case 3: return phase < 0.5 ? 1.0f : -1.0f;
        case 4: return held;
        case 5: return phase < 0.5 ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

} // namespace kestralum
