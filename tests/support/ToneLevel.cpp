#include "ToneLevel.h"

#include "Measure.h"

#include <cmath>
#include <complex>

namespace kestralum::test
{

double toneLevelDb (const std::vector<float>& samples, double hz, double sampleRate)
{
    const size_t n = samples.size();
    if (n < 2)
        return gainToDb (0.0);
    constexpr double twoPi = 6.283185307179586476925;
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (n - 1));
        sum += (double) samples[i] * window * std::polar (1.0, -twoPi * hz * (double) i / sampleRate);
    }
    // The Hann window's coherent gain is 1/2; a real sine puts half its amplitude in this bin.
    return gainToDb (std::abs (sum) * 4.0 / (double) n);
}

} // namespace kestralum::test
