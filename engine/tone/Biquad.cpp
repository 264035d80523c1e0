/*
 * Computes normalised float coefficients for low-pass, high-pass, peak and shelf biquads. Each
 * design maps the frequency to a clamped angle per sample and builds six raw terms in double from
 * its cosine and a bandwidth term. normalise then divides those terms by a0 for Biquad::process.
 */
#include "engine/tone/Biquad.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

double clampedOmega (double sampleRate, double frequency)
{
    // A rate of zero or below is taken as 44.1 kHz, so the division below never sees zero.
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    // At 48 kHz the upper limit is 23520 Hz, so asking for 30 kHz there designs at 23520 Hz.
    const double f = std::clamp (frequency, 5.0, 0.49 * fs);
    return twoPi * f / fs;
}

// Dividing every term by a0 makes a0 equal to 1, which BiquadCoefficients has no field for. a1 and
// a2 keep the sign that process subtracts.
void normalise (BiquadCoefficients& c, double b0, double b1, double b2, double a0, double a1, double a2)
{
    c.b0 = (float) (b0 / a0);
    c.b1 = (float) (b1 / a0);
    c.b2 = (float) (b2 / a0);
    c.a1 = (float) (a1 / a0);
    c.a2 = (float) (a2 / a0);
}
} // namespace

void designLowPass (BiquadCoefficients& c, double sampleRate, double frequency, double q)
{
    const double w = clampedOmega (sampleRate, frequency);
    const double cw = std::cos (w);
    // A Q of zero or below is raised to 0.001, keeping alpha finite.
    const double alpha = std::sin (w) / (2.0 * std::max (q, 1.0e-3));
    normalise (c, (1.0 - cw) * 0.5, 1.0 - cw, (1.0 - cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void designHighPass (BiquadCoefficients& c, double sampleRate, double frequency, double q)
{
    const double w = clampedOmega (sampleRate, frequency);
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * std::max (q, 1.0e-3));
    normalise (c, (1.0 + cw) * 0.5, -(1.0 + cw), (1.0 + cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void designPeak (BiquadCoefficients& c, double sampleRate, double frequency, double q, double gainDb)
{
    const double w = clampedOmega (sampleRate, frequency);
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * std::max (q, 1.0e-3));
    // Dividing dB by 40 rather than 20 gives the square root of the linear gain: +6 dB gives an a
    // of about 1.41.
    const double a = std::pow (10.0, gainDb / 40.0);
    normalise (c, 1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
}

void designHighShelf (BiquadCoefficients& c, double sampleRate, double frequency, double gainDb)
{
    const double w = clampedOmega (sampleRate, frequency);
    const double cw = std::cos (w);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0); // slope 1
    const double sa = 2.0 * std::sqrt (a) * alpha;
    // At 0 dB a is 1, so numerator and denominator terms coincide and the shelf passes the signal
    // unchanged.
    normalise (c,
               a * ((a + 1.0) + (a - 1.0) * cw + sa),
               -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
               a * ((a + 1.0) + (a - 1.0) * cw - sa),
               (a + 1.0) - (a - 1.0) * cw + sa,
               2.0 * ((a - 1.0) - (a + 1.0) * cw),
               (a + 1.0) - (a - 1.0) * cw - sa);
}

void designLowShelf (BiquadCoefficients& c, double sampleRate, double frequency, double gainDb)
{
    const double w = clampedOmega (sampleRate, frequency);
    const double cw = std::cos (w);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0); // slope 1
    const double sa = 2.0 * std::sqrt (a) * alpha;
    normalise (c,
               a * ((a + 1.0) - (a - 1.0) * cw + sa),
               2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
               a * ((a + 1.0) - (a - 1.0) * cw - sa),
               (a + 1.0) + (a - 1.0) * cw + sa,
               -2.0 * ((a - 1.0) + (a + 1.0) * cw),
               (a + 1.0) + (a - 1.0) * cw - sa);
}

} // namespace kestralum
