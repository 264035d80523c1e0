#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace kestralum::test
{
namespace
{
constexpr double pi = 3.141592653589793238462643;

void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double ang = -2.0 * pi / (double) len;
        const std::complex<double> wl (std::cos (ang), std::sin (ang));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Log-magnitude spectrum of a Hann-windowed, zero-padded frame.
std::vector<double> logSpectrum (const float* x, int n, size_t& fftSize)
{
    fftSize = 1;
    while (fftSize < (size_t) n * 4)
        fftSize <<= 1;
    std::vector<std::complex<double>> buf (fftSize);
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        buf[(size_t) i] = x[i] * w;
    }
    fft (buf);
    std::vector<double> mag (fftSize / 2);
    for (size_t i = 0; i < mag.size(); ++i)
        mag[i] = std::log (std::abs (buf[i]) + 1.0e-30);
    return mag;
}

double refinePeak (const std::vector<double>& mag, size_t k)
{
    if (k == 0 || k + 1 >= mag.size())
        return (double) k;
    const double a = mag[k - 1], b = mag[k], c = mag[k + 1];
    const double denom = a - 2.0 * b + c;
    return denom == 0.0 ? (double) k : (double) k + 0.5 * (a - c) / denom;
}
} // namespace

double estimateFrequency (const float* samples, int numSamples, double sampleRate, double minHz, double maxHz)
{
    if (numSamples < 16)
        return 0.0;
    size_t fftSize = 0;
    const auto mag = logSpectrum (samples, numSamples, fftSize);
    const double binHz = sampleRate / (double) fftSize;
    const size_t lo = (size_t) std::max (1.0, std::floor (minHz / binHz));
    const size_t hi = std::min (mag.size() - 2, (size_t) std::ceil (maxHz / binHz));
    size_t best = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (mag[k] > mag[best])
            best = k;
    return refinePeak (mag, best) * binHz;
}

double estimateFrequency (const std::vector<float>& samples, double sampleRate, double minHz, double maxHz)
{
    return estimateFrequency (samples.data(), (int) samples.size(), sampleRate, minHz, maxHz);
}

double estimateFundamental (const std::vector<float>& samples, double sampleRate, double minHz, double maxHz)
{
    const int n = (int) samples.size();
    if (n < 16)
        return 0.0;
    size_t fftSize = 0;
    const auto mag = logSpectrum (samples.data(), n, fftSize);
    const double binHz = sampleRate / (double) fftSize;
    const size_t lo = (size_t) std::max (1.0, std::floor (minHz / binHz));
    const size_t hi = std::min (mag.size() - 2, (size_t) std::ceil (maxHz / binHz));
    double strongest = -std::numeric_limits<double>::infinity();
    for (size_t k = lo; k <= std::min (mag.size() - 2, (size_t) (sampleRate * 0.45 / binHz)); ++k)
        strongest = std::max (strongest, mag[k]);
    // The first local maximum within 30 dB (natural log: 3.45) of the strongest peak.
    for (size_t k = lo + 1; k <= hi; ++k)
        if (mag[k] > strongest - 3.45 && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1])
            return refinePeak (mag, k) * binHz;
    return 0.0;
}

double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

double rms (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / numSamples);
}

double rms (const std::vector<float>& samples) { return rms (samples.data(), (int) samples.size()); }
double gainToDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }
double rmsDb (const std::vector<float>& samples) { return gainToDb (rms (samples)); }

double peak (const std::vector<float>& samples)
{
    double p = 0.0;
    for (auto v : samples)
        p = std::max (p, (double) std::abs (v));
    return p;
}

int crossCorrelationLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    int bestLag = 0;
    double best = -std::numeric_limits<double>::infinity();
    const int n = (int) std::min (a.size(), b.size());
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, lag); i < std::min (n, n + lag); ++i)
            sum += (double) b[(size_t) i] * a[(size_t) (i - lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::vector<float> slice (const std::vector<float>& v, int start, int length)
{
    start = std::clamp (start, 0, (int) v.size());
    length = std::clamp (length, 0, (int) v.size() - start);
    return { v.begin() + start, v.begin() + start + length };
}

} // namespace kestralum::test
