#pragma once

namespace kestralum
{

// a0 is normalised to 1.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Transposed direct form II; a new one passes its input.
struct Biquad
{
    BiquadCoefficients coefficients;
    float z1 = 0.0f, z2 = 0.0f;

    inline float process (float x) noexcept
    {
        const auto& c = coefficients;
        const float y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0f; }
};

// All designs clamp the frequency to 5 Hz .. 0.49 fs.
void designLowPass (BiquadCoefficients& c, double sampleRate, double frequency, double q);
void designHighPass (BiquadCoefficients& c, double sampleRate, double frequency, double q);
void designPeak (BiquadCoefficients& c, double sampleRate, double frequency, double q, double gainDb);
void designHighShelf (BiquadCoefficients& c, double sampleRate, double frequency, double gainDb);
void designLowShelf (BiquadCoefficients& c, double sampleRate, double frequency, double gainDb);

} // namespace kestralum
