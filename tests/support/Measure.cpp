/*
 * Spectral and time-domain measurements that tests use to judge audio: pitch and fundamental
 * estimates, off-grid peak and harmonic-envelope levels, autocorrelation pitch tracks,
 * cross-correlation lag, and RMS and peak levels. An in-place radix-2 FFT feeds two spectrum
 * builders. One uses a Hann window with fourfold zero padding and keeps log magnitudes; the other
 * uses a Blackman-Harris window and keeps linear magnitudes. The frequency estimators pick bins
 * from the log spectrum and refine them with a parabola through three neighbouring bins, while
 * offGridDb and harmonicEnvelopeDb read the Blackman-Harris one. No state is kept between calls.
 */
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

// Iterative radix-2 transform in place, forward direction, with no 1/n scaling; a.size() must be a
// power of two, which both spectrum builders ensure.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Bit-reversal permutation: j is i with its bits reversed, advanced by carrying from the top
    // bit down. Swapping only when i < j exchanges each pair once. With n = 8, i = 1 gives j = 4
    // and i = 3 gives j = 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Butterfly stages of doubling length, each combining pairs half a stage apart with twiddles
    // e^(-2πik/len).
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
                // The twiddle is advanced by multiplying by the stage's unit step rather than
                // recomputed with cos and sin for each k.
                w *= wl;
            }
        }
    }
}

// Log-magnitude spectrum of a Hann-windowed, zero-padded frame.
std::vector<double> logSpectrum (const float* x, int n, size_t& fftSize)
{
    // fftSize becomes the smallest power of two at least four times n, so zero padding
    // interpolates the spectrum: n = 48000 needs 192000 and rounds up to 262144.
    fftSize = 1;
    while (fftSize < (size_t) n * 4)
        fftSize <<= 1;
    std::vector<std::complex<double>> buf (fftSize);
    for (int i = 0; i < n; ++i)
    {
        // Symmetric Hann window, zero at both ends; it needs n of at least 2, and the estimators
        // return early below 16 samples.
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        buf[(size_t) i] = x[i] * w;
    }
    fft (buf);
    std::vector<double> mag (fftSize / 2);
    for (size_t i = 0; i < mag.size(); ++i)
        mag[i] = std::log (std::abs (buf[i]) + 1.0e-30);
    return mag;
}

// Magnitudes of the non-negative frequencies of the samples under a 4-term Blackman-Harris
// window, zero-padded to a power of two (fftSize).
std::vector<double> blackmanHarrisSpectrum (const std::vector<float>& x, size_t& fftSize)
{
    // Padded only to the next power of two at or above the length, without logSpectrum's fourfold
    // factor.
    fftSize = 1;
    while (fftSize < x.size())
        fftSize <<= 1;
    std::vector<std::complex<double>> buf (fftSize);
    const double n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Periodic window form: it divides by n rather than n - 1.
        const double t = 2.0 * pi * (double) i / n;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        buf[i] = w * x[i];
    }
    fft (buf);
    std::vector<double> mag (fftSize / 2);
    for (size_t i = 0; i < mag.size(); ++i)
        mag[i] = std::abs (buf[i]);
    return mag;
}

// Vertex of the parabola through bins k-1, k and k+1, as a fractional bin index. For a = 1, b = 3,
// c = 2, denom is -3 and the offset is 0.5 × (1 - 2) / -3 ≈ 0.167, so bin 10 becomes 10.167. Edge
// bins and flat triples return k unchanged.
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
    // Fewer than 16 samples report 0 Hz.
    if (numSamples < 16)
        return 0.0;
    size_t fftSize = 0;
    const auto mag = logSpectrum (samples, numSamples, fftSize);
    // Width of one bin: 48 kHz over 262144 points is about 0.183 Hz.
    const double binHz = sampleRate / (double) fftSize;
    // The search starts at floor(minHz / binHz) but never below bin 1, so DC is skipped. It ends
    // at ceil(maxHz / binHz), capped at mag.size() - 2 so that refinePeak always has a right
    // neighbour.
    const size_t lo = (size_t) std::max (1.0, std::floor (minHz / binHz));
    const size_t hi = std::min (mag.size() - 2, (size_t) std::ceil (maxHz / binHz));
    size_t best = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (mag[k] > mag[best])
            best = k;
    // Among equal maxima the first bin wins; its refined index times binHz is the estimate.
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
    // The reference level is taken from lo up to 45 % of the sample rate, past maxHz, so a strong
    // upper harmonic also sets it.
    double strongest = -std::numeric_limits<double>::infinity();
    for (size_t k = lo; k <= std::min (mag.size() - 2, (size_t) (sampleRate * 0.45 / binHz)); ++k)
        strongest = std::max (strongest, mag[k]);
    // The first local maximum within 30 dB (natural log: 3.45) of the strongest peak.
    for (size_t k = lo + 1; k <= hi; ++k)
        if (mag[k] > strongest - 3.45 && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1])
            return refinePeak (mag, k) * binHz;
    // No local maximum in range near enough the strongest gives 0 Hz.
    return 0.0;
}

// 1200 cents per doubling: 440 Hz against 415.3 Hz gives about +100, and a lower hz gives a
// negative result.
double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

double rms (const float* samples, int numSamples)
{
    // A count of zero or less gives 0; the squares are summed in double.
    if (numSamples <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / numSamples);
}

double rms (const std::vector<float>& samples) { return rms (samples.data(), (int) samples.size()); }
// Gain is floored at 1e-12, so silence reads -240 dB instead of minus infinity.
double gainToDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }
double rmsDb (const std::vector<float>& samples) { return gainToDb (rms (samples)); }

// Largest absolute sample; an empty vector gives 0.
double peak (const std::vector<float>& samples)
{
    double p = 0.0;
    for (auto v : samples)
        p = std::max (p, (double) std::abs (v));
    return p;
}

// Tries every lag from -maxLag to maxLag and keeps the one with the largest unnormalised sum of
// b[i]·a[i - lag] over the overlap. Only a strictly greater sum replaces the best, so ties keep
// the most negative lag.
int crossCorrelationLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    int bestLag = 0;
    double best = -std::numeric_limits<double>::infinity();
    const int n = (int) std::min (a.size(), b.size());
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // These bounds keep both indices inside the first n samples. Lag 3 pairs b[3..n-1] with
        // a[0..n-4], and lag -3 pairs b[0..n-4] with a[3..n-1].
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

double offGridDb (const std::vector<float>& samples, double sampleRate, double f0)
{
    size_t fftSize = 0;
    const auto mag = blackmanHarrisSpectrum (samples, fftSize);
    const double binHz = sampleRate / (double) fftSize;
    // reach is 3 % of f0 but at least 8 Hz: f0 = 200 gives 8 Hz and f0 = 440 gives 13.2 Hz.
    const double reach = std::max (0.03 * f0, 8.0);
    double fundamental = 0.0, worst = 0.0;
    for (size_t k = 1; k + 1 < mag.size(); ++k)
    {
        const double hz = (double) k * binHz;
        // The fundamental's level is gathered before the 30 Hz to 5 kHz and local-maximum filters,
        // so those filters never exclude it.
        if (std::abs (hz - f0) <= reach)
            fundamental = std::max (fundamental, mag[k]);
        if (hz < 30.0 || hz > 5000.0 || mag[k] < mag[k - 1] || mag[k] < mag[k + 1])
            continue;
        // h is the nearest harmonic number, lifted to 1 below f0/2. A peak counts only if it is
        // beyond reach of both h·f0 and (h + 1)·f0. With f0 = 200, a peak at 500 Hz rounds to h =
        // 3; it lies 100 Hz from 600 and 300 Hz from 800, so it counts.
        const double h = std::max (1.0, std::round (hz / f0));
        if (std::abs (hz - h * f0) > reach && std::abs (hz - (h + 1.0) * f0) > reach)
            worst = std::max (worst, mag[k]);
    }
    // Ratio of linear magnitudes in dB; with no off-grid peak, worst stays 0 and the result is a
    // very large negative number.
    return 20.0 * std::log10 ((worst + 1.0e-30) / (fundamental + 1.0e-30));
}

std::vector<double> joinedLevelsDb (const std::vector<double>& hz, const std::vector<double>& db, int points)
{
    // Grid point i lies at i × 10 Hz.
    constexpr double step = 10.0;
    std::vector<double> joined ((size_t) points);
    for (int i = 0; i < points; ++i)
    {
        const double f = i * step;
        // hz must rise and must not be empty, since front and back are read. Before the first
        // point, and at or past the last, the end level is held; between points the level is
        // linear. At 150 Hz, between 100 Hz at -10 dB and 200 Hz at -20 dB, the result is -15 dB.
        const auto above = std::upper_bound (hz.begin(), hz.end(), f);
        if (above == hz.begin())
            joined[(size_t) i] = db.front();
        else if (above == hz.end())
            joined[(size_t) i] = db.back();
        else
        {
            const auto j = (size_t) (above - hz.begin());
            // upper_bound puts f in [hz[j-1], hz[j]), so this denominator is positive even when a
            // frequency repeats.
            const double t = (f - hz[j - 1]) / (hz[j] - hz[j - 1]);
            joined[(size_t) i] = db[j - 1] + t * (db[j] - db[j - 1]);
        }
    }
    // Raised-cosine kernel of 101 taps (±50 points, ±500 Hz). The clamp repeats the end values
    // past the edges, and dividing by the summed weights keeps a flat curve flat.
    constexpr int halfWidth = 50;
    std::vector<double> smooth ((size_t) points, 0.0);
    for (int i = 0; i < points; ++i)
    {
        double sum = 0.0, weights = 0.0;
        for (int d = -halfWidth; d <= halfWidth; ++d)
        {
            const int j = std::clamp (i + d, 0, points - 1);
            // Dividing by 51 rather than 50 leaves the outermost taps small but nonzero (about
            // 0.001 at d = ±50).
            const double w = 0.5 + 0.5 * std::cos (pi * d / (halfWidth + 1));
            sum += w * joined[(size_t) j];
            weights += w;
        }
        smooth[(size_t) i] = sum / weights;
    }
    return smooth;
}

std::vector<double> harmonicEnvelopeDb (const std::vector<float>& samples, double sampleRate, double f0, double maxHz)
{
    size_t fftSize = 0;
    const auto mag = blackmanHarrisSpectrum (samples, fftSize);
    const double binHz = sampleRate / (double) fftSize;
    std::vector<double> hz, db;
    // Harmonics continue 1 kHz past maxHz so the smoothing near the top has data, and they stop
    // below 45 % of the sample rate.
    for (int h = 1; h * f0 < maxHz + 1000.0 && h * f0 < 0.45 * sampleRate; ++h)
    {
        // Each harmonic's level is the largest bin within ±3 % of h·f0, from at least bin 1 up to
        // the last bin.
        const auto lo = (size_t) std::max (1.0, std::floor (0.97 * h * f0 / binHz));
        const auto hi = std::min (mag.size() - 1, (size_t) std::ceil (1.03 * h * f0 / binHz));
        double level = 0.0;
        for (size_t k = lo; k <= hi; ++k)
            level = std::max (level, mag[k]);
        hz.push_back (h * f0);
        db.push_back (20.0 * std::log10 (level + 1.0e-30));
    }

    // maxHz / 10 + 1 points so the grid reaches maxHz: 5000 Hz gives 501 points.
    return joinedLevelsDb (hz, db, (int) (maxHz / 10.0) + 1);
}

std::vector<double> trackPitch (const std::vector<float>& samples, double sampleRate, int from, int to, int hop,
                                int window, double guessHz)
{
    // Lags run from the period divided by 1.06 to the period times 1.06, about a semitone either
    // side. At 48 kHz and 200 Hz the period is 240, giving lags 226 to 255.
    const double period = sampleRate / guessHz;
    const int lo = std::max (2, (int) std::floor (period / 1.06)), hi = (int) std::ceil (period * 1.06);
    std::vector<double> pitches;
    // A frame is taken only while window + hi + 1 fits before the smaller of to and the sample
    // count, so x[i + lag] stays in range for every lag.
    for (int start = from; start + window + hi + 1 <= std::min (to, (int) samples.size()); start += hop)
    {
        const float* x = samples.data() + start;
        double reference = 0.0;
        for (int i = 0; i < window; ++i)
            reference += (double) x[i] * x[i];
        std::vector<double> score ((size_t) (hi - lo + 1));
        for (int lag = lo; lag <= hi; ++lag)
        {
            double product = 0.0, energy = 0.0;
            for (int i = 0; i < window; ++i)
            {
                product += (double) x[i] * x[i + lag];
                energy += (double) x[i + lag] * x[i + lag];
            }
            // Normalised correlation of the window with its lag-shifted copy, between -1 and 1;
            // the small offset avoids 0/0 on silence.
            score[(size_t) (lag - lo)] = product / std::sqrt (reference * energy + 1.0e-30);
        }
        const auto best = (size_t) (std::max_element (score.begin(), score.end()) - score.begin());
        // A score below 0.5, or a best lag at either end of the range with no neighbour to
        // interpolate against, records 0 for the frame.
        if (score[best] < 0.5 || best == 0 || best + 1 == score.size())
        {
            pitches.push_back (0.0);
            continue;
        }
        const double a = score[best - 1], b = score[best], c = score[best + 1];
        const double curvature = a - 2.0 * b + c;
        // Parabolic refinement is applied only where the scores curve downward; otherwise the
        // integer lag is kept.
        const double lag = (double) lo + (double) best + (curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0);
        pitches.push_back (sampleRate / lag);
    }
    return pitches;
}

std::vector<float> slice (const std::vector<float>& v, int start, int length)
{
    // Start is clamped into the vector and length into what remains, so out-of-range requests
    // return a shorter or empty copy.
    start = std::clamp (start, 0, (int) v.size());
    length = std::clamp (length, 0, (int) v.size() - start);
    return { v.begin() + start, v.begin() + start + length };
}

} // namespace kestralum::test
