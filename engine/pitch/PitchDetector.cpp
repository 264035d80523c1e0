#include "engine/pitch/PitchDetector.h"

#include "engine/common/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestralum
{
namespace
{
// Eight floats that the compiler keeps in one AVX register, or in two SSE registers.
using Lanes = float __attribute__ ((vector_size (32)));
// The same read from any float address.
using LanesAt = float __attribute__ ((vector_size (32), aligned (4), may_alias));

inline const LanesAt& lanesAt (const float* p) noexcept { return *reinterpret_cast<const LanesAt*> (p); }

inline float sumLanes (const Lanes& v) noexcept
{
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}

// Sum of the squares of n samples, in double precision.
KESTRALUM_VECTOR_CLONES double sumOfSquares (const float* x, int n) noexcept
{
    double acc[8] = {};
    const int blocked = n & ~7;
    for (int k = 0; k < blocked; k += 8)
        for (int j = 0; j < 8; ++j)
            acc[j] += (double) x[k + j] * x[k + j];
    double sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    for (int k = blocked; k < n; ++k)
        sum += (double) x[k] * x[k];
    return sum;
}

// Sum of the squares of n samples in single precision, eight lanes at a time.
KESTRALUM_VECTOR_CLONES float energyOf (const float* x, int n) noexcept
{
    Lanes a = {}, b = {};
    const int blocked = n & ~15;
    for (int k = 0; k < blocked; k += 16)
    {
        const Lanes u = lanesAt (x + k), v = lanesAt (x + k + 8);
        a += u * u;
        b += v * v;
    }
    float sum = sumLanes (a + b);
    for (int k = blocked; k < n; ++k)
        sum += x[k] * x[k];
    return sum;
}

// out[q] = sum of x[k] x[k + lag + q] over n samples, for eight lags at once:
// each x[k] is loaded once and eight sums are in flight.
KESTRALUM_VECTOR_CLONES void correlateEightLags (const float* x, int lag, int n, float* out) noexcept
{
    const float* y = x + lag;
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    const int blocked = n & ~15;
    for (int k = 0; k < blocked; k += 16)
    {
        const Lanes u = lanesAt (x + k), v = lanesAt (x + k + 8);
        a0 += u * lanesAt (y + k);
        a1 += u * lanesAt (y + k + 1);
        a2 += u * lanesAt (y + k + 2);
        a3 += u * lanesAt (y + k + 3);
        a4 += u * lanesAt (y + k + 4);
        a5 += u * lanesAt (y + k + 5);
        a6 += u * lanesAt (y + k + 6);
        a7 += u * lanesAt (y + k + 7);
        a0 += v * lanesAt (y + k + 8);
        a1 += v * lanesAt (y + k + 9);
        a2 += v * lanesAt (y + k + 10);
        a3 += v * lanesAt (y + k + 11);
        a4 += v * lanesAt (y + k + 12);
        a5 += v * lanesAt (y + k + 13);
        a6 += v * lanesAt (y + k + 14);
        a7 += v * lanesAt (y + k + 15);
    }
    const Lanes sums[8] = { a0, a1, a2, a3, a4, a5, a6, a7 };
    for (int q = 0; q < 8; ++q)
    {
        float sum = sumLanes (sums[q]);
        for (int k = blocked; k < n; ++k)
            sum += x[k] * y[k + q];
        out[q] = sum;
    }
}

// The normalised difference of eight lags from their correlations r (see
// analyse), carrying the energy of the lagged window and the running sum of
// the differences: the same steps as one lag at a time, with the two running
// sums the only serial part.
KESTRALUM_VECTOR_CLONES void normaliseEightLags (const float* f, int lag, int window, const float* r, double e0,
                                                 double& eLag, double& runningSum, float* out) noexcept
{
    double energies[8], d[8], sums[8];
    for (int q = 0; q < 8; ++q)
    {
        const double entering = f[lag + q + window - 1], leaving = f[lag + q - 1];
        energies[q] = entering * entering - leaving * leaving;
    }
    double e = eLag;
    for (int q = 0; q < 8; ++q)
    {
        e += energies[q];
        energies[q] = e;
    }
    eLag = e;
    for (int q = 0; q < 8; ++q)
    {
        const double difference = e0 + energies[q] - 2.0 * (double) r[q];
        d[q] = 0.0 < difference ? difference : 0.0;
    }
    double sum = runningSum;
    for (int q = 0; q < 8; ++q)
    {
        sum += d[q];
        sums[q] = sum;
    }
    runningSum = sum;
    for (int q = 0; q < 8; ++q)
        out[q] = sums[q] > 0.0 ? (float) ((lag + q) * d[q] / sums[q]) : 1.0f;
}

KESTRALUM_VECTOR_CLONES float correlateLag (const float* x, int lag, int n) noexcept
{
    const float* y = x + lag;
    Lanes a = {}, b = {};
    const int blocked = n & ~15;
    for (int k = 0; k < blocked; k += 16)
    {
        a += lanesAt (x + k) * lanesAt (y + k);
        b += lanesAt (x + k + 8) * lanesAt (y + k + 8);
    }
    float sum = sumLanes (a + b);
    for (int k = blocked; k < n; ++k)
        sum += x[k] * y[k];
    return sum;
}

// out[q] = sum of (x[k] - x[k + lag + q])^2 over n samples, for q = 0, 1, 2.
KESTRALUM_VECTOR_CLONES void differenceSumsOfThreeLags (const float* x, int lag, int n, float* out) noexcept
{
    const float* y = x + lag;
    Lanes a0 = {}, a1 = {}, a2 = {};
    const int blocked = n & ~7;
    for (int k = 0; k < blocked; k += 8)
    {
        const Lanes u = lanesAt (x + k);
        const Lanes d0 = u - lanesAt (y + k), d1 = u - lanesAt (y + k + 1), d2 = u - lanesAt (y + k + 2);
        a0 += d0 * d0;
        a1 += d1 * d1;
        a2 += d2 * d2;
    }
    const Lanes sums[3] = { a0, a1, a2 };
    for (int q = 0; q < 3; ++q)
    {
        float sum = sumLanes (sums[q]);
        for (int k = blocked; k < n; ++k)
        {
            const float diff = x[k] - y[k + q];
            sum += diff * diff;
        }
        out[q] = sum;
    }
}

// The two low-pass sections in series over n samples; state holds z1 and z2
// of each. False when the state has gone non-finite: a non-finite input or an
// overflow anywhere leaves it so for good.
KESTRALUM_VECTOR_CLONES bool runAntiAlias (const BiquadCoefficients& c0, const BiquadCoefficients& c1, float* state,
                                           const float* in, int n, float* out) noexcept
{
    const BiquadCoefficients a = c0, b = c1;
    float z01 = state[0], z02 = state[1], z11 = state[2], z12 = state[3];
    for (int i = 0; i < n; ++i)
    {
        // Each section's output feeds back through a single multiply-add: the
        // input terms are summed first, off the chain from one sample to the next.
        const float x = in[i];
        const float u = a.b0 * x + z01;
        z01 = (a.b1 * x + z02) - a.a1 * u;
        z02 = a.b2 * x - a.a2 * u;
        const float y = b.b0 * u + z11;
        z11 = (b.b1 * u + z12) - b.a1 * y;
        z12 = b.b2 * u - b.a2 * y;
        out[i] = y;
    }
    state[0] = z01;
    state[1] = z02;
    state[2] = z11;
    state[3] = z12;
    return std::isfinite (z01) && std::isfinite (z02) && std::isfinite (z11) && std::isfinite (z12);
}

// The same, with non-finite inputs read as silence and the sections started
// afresh wherever their output overflows.
void runAntiAliasCarefully (const BiquadCoefficients& c0, const BiquadCoefficients& c1, float* state, const float* in,
                            int n, float* out, int start, int mask) noexcept
{
    Biquad a { c0, state[0], state[1] }, b { c1, state[2], state[3] };
    for (int i = 0; i < n; ++i)
    {
        float x = in[i];
        if (! std::isfinite (x))
            x = 0.0f;

        float y = b.process (a.process (x));
        if (! std::isfinite (y))
        {
            a.reset();
            b.reset();
            y = 0.0f;
        }
        out[(start + i) & mask] = y;
    }
    state[0] = a.z1;
    state[1] = a.z2;
    state[2] = b.z1;
    state[3] = b.z2;
}
} // namespace

void PitchDetector::prepare (double newSampleRate)
{
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 44100.0;
    decimation = std::max (1, (int) std::floor (sampleRate / 22050.0 + 0.01));
    decimatedRate = sampleRate / decimation;

    const double cutoff = std::min (0.42 * decimatedRate, 9000.0);
    designLowPass (antiAlias[0].coefficients, sampleRate, cutoff, 0.54);
    designLowPass (antiAlias[1].coefficients, sampleRate, cutoff, 1.31);

    minLag = std::max (2, (int) std::floor (decimatedRate / 1200.0));
    maxLag = (int) std::ceil (decimatedRate / 60.0);
    window = maxLag + 32;
    hop = std::max (64, (int) (decimatedRate * 0.0055));

    ringSize = 1;
    while (ringSize < 2 * maxLag + 34)
        ringSize <<= 1;

    ring.assign ((size_t) ringSize, 0.0f);
    // The full-rate copy reaches twice the longest lag, for refining at twice the period.
    const int fullFrameLength = (window + 2 * maxLag + 4) * decimation + 4;
    fullRingSize = 1;
    while (fullRingSize < fullFrameLength)
        fullRingSize <<= 1;
    fullRing.assign ((size_t) fullRingSize, 0.0f);
    fullFrame.assign ((size_t) fullFrameLength, 0.0f);
    frame.assign ((size_t) (maxLag + window + 2), 0.0f);
    cmnd.assign ((size_t) (maxLag + 2), 1.0f);
    reset();
}

void PitchDetector::reset() noexcept
{
    for (auto& section : antiAlias)
        section.reset();
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    std::fill (fullRing.begin(), fullRing.end(), 0.0f);
    fullWriteIndex = 0;
    hopCounter = 0;
    decimationCounter = 0;
    voiced = false;
    pitchHz = 0.0f;
    confidence = 0.0f;
    rms = 0.0f;
    std::fill (std::begin (history), std::end (history), 0.0f);
    historyCount = 0;
    historyIndex = 0;
    silentFrames = 0;
    jumpFrames = 0;
}

void PitchDetector::pushSamples (const float* samples, int n) noexcept
{
    if (ringSize == 0 || samples == nullptr)
        return;

    for (int done = 0; done < n;)
    {
        // Input samples up to and including the one that completes the hop.
        const int untilAnalysis = (decimation - decimationCounter) + (hop - hopCounter - 1) * decimation;
        const int count = std::min (n - done, untilAnalysis);
        filterAndStore (samples + done, count);
        done += count;

        if (hopCounter >= hop)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

void PitchDetector::filterAndStore (const float* samples, int n) noexcept
{
    float state[4] = { antiAlias[0].z1, antiAlias[0].z2, antiAlias[1].z1, antiAlias[1].z2 };
    const float before[4] = { state[0], state[1], state[2], state[3] };
    const int fullMask = fullRingSize - 1;
    const int fullStart = fullWriteIndex;
    const auto& c0 = antiAlias[0].coefficients;
    const auto& c1 = antiAlias[1].coefficients;
    bool finite = true;
    for (int done = 0; done < n;)
    {
        // At most two pieces: up to the ring's end, then from its start.
        const int position = (fullStart + done) & fullMask;
        const int count = std::min (n - done, fullRingSize - position);
        finite = runAntiAlias (c0, c1, state, samples + done, count, fullRing.data() + position) && finite;
        done += count;
    }
    if (! finite)
    {
        // A non-finite state means a non-finite input or an overflow somewhere in
        // the run: it is done again sample by sample, restarting where needed.
        std::copy (std::begin (before), std::end (before), std::begin (state));
        runAntiAliasCarefully (c0, c1, state, samples, n, fullRing.data(), fullStart, fullMask);
    }
    antiAlias[0].z1 = state[0];
    antiAlias[0].z2 = state[1];
    antiAlias[1].z1 = state[2];
    antiAlias[1].z2 = state[3];
    fullWriteIndex = (fullStart + n) & fullMask;

    // Every decimation-th filtered sample goes on to the decimated ring.
    const int mask = ringSize - 1;
    const float* const full = fullRing.data();
    float* const decimated = ring.data();
    int write = writeIndex, kept = 0;
    for (int i = decimation - 1 - decimationCounter; i < n; i += decimation)
    {
        decimated[write] = full[(fullStart + i) & fullMask];
        write = (write + 1) & mask;
        ++kept;
    }
    writeIndex = write;
    hopCounter += kept;
    decimationCounter = (decimationCounter + n) % decimation;
}

void PitchDetector::analyse() noexcept
{
    copyFromRing (ring, writeIndex, maxLag + window, frame.data());

    const float* f = frame.data();
    const double sumSquares = sumOfSquares (f, window);
    rms = (float) std::sqrt (sumSquares / window);
    if (! (rms >= kRmsFloor))
    {
        trackRejected();
        return;
    }

    // d(lag) = e0 + e(lag) - 2 r(lag): the energies of the two windows compared
    // and their correlation, eight lags at a time. Lags are computed only until
    // the first dip below the threshold has been found and walked to its
    // bottom; a frame without one costs the whole range.
    cmnd[0] = 1.0f;
    const float threshold = 0.08f + 0.3f * tracking;
    const double e0 = sumSquares;
    double eLag = e0;
    double runningSum = 0.0;
    int best = -1;
    int scanFrom = minLag;
    analysedLags = 0;
    for (int lag = 1; lag <= maxLag; lag += kLagsPerPass)
    {
        const int count = std::min (kLagsPerPass, maxLag - lag + 1);
        float r[kLagsPerPass];
        correlations (f, lag, count, window, r);
        if (count == kLagsPerPass)
            normaliseEightLags (f, lag, window, r, e0, eLag, runningSum, cmnd.data() + lag);
        else
            for (int q = 0; q < count; ++q)
            {
                const int t = lag + q;
                const double entering = f[t + window - 1], leaving = f[t - 1];
                eLag += entering * entering - leaving * leaving;
                const double d = std::max (0.0, e0 + eLag - 2.0 * (double) r[q]);
                runningSum += d;
                cmnd[(size_t) t] = runningSum > 0.0 ? (float) (t * d / runningSum) : 1.0f;
            }
        analysedLags = lag + count - 1;

        if (best < 0)
            for (; scanFrom <= std::min (analysedLags, maxLag - 1); ++scanFrom)
                if (cmnd[(size_t) scanFrom] < threshold)
                {
                    best = scanFrom;
                    break;
                }
        if (best >= 0)
        {
            while (best + 1 <= std::min (analysedLags, maxLag - 1) && cmnd[(size_t) best + 1] < cmnd[(size_t) best])
                ++best;
            if (best + 1 <= analysedLags && (best + 1 > maxLag - 1 || cmnd[(size_t) best + 1] >= cmnd[(size_t) best]))
                break;
        }
    }

    if (best < 0)
    {
        trackRejected();
        return;
    }

    const float before = cmnd[(size_t) best - 1], centre = cmnd[(size_t) best], after = cmnd[(size_t) best + 1];
    double lag = best;
    const float curvature = before - 2.0f * centre + after;
    if (best > 1 && std::abs (curvature) > 1.0e-9f)
        lag += std::clamp ((before - after) * 0.5f / curvature, -0.5f, 0.5f);

    // The normalised difference is tilted by its running mean and sampled at
    // the decimated rate, both of which pull a parabola through its dip towards
    // whole lags. The raw difference at the full rate is symmetric about a
    // period and finely sampled, so its parabola is nearly exact. Twice the lag
    // is a period too, and a clean one even when the dip found was the half
    // period of a voice with a strong second harmonic: the deeper match counts.
    const Refinement once = refineAtFullRate (lag * decimation, decimation + 1);
    double period = once.lag;
    if (2.0 * once.lag + 3.0 < (double) ((int) fullFrame.size() - window * decimation))
    {
        const Refinement twice = refineAtFullRate (2.0 * once.lag, 2);
        if (twice.depth <= once.depth)
            period = 0.5 * twice.lag;
    }

    const float clarity = std::clamp (1.0f - centre, 0.0f, 1.0f);
    trackEstimate ((float) (sampleRate / period), clarity);
}

void PitchDetector::correlations (const float* x, int lag, int count, int n, float* out) noexcept
{
    if (count == kLagsPerPass)
    {
        correlateEightLags (x, lag, n, out);
        return;
    }
    for (int q = 0; q < count; ++q)
        out[q] = correlateLag (x, lag + q, n);
}

KESTRALUM_VECTOR_CLONES float PitchDetector::differenceSum (const float* x, int lag, int n) noexcept
{
    const float* y = x + lag;
    Lanes a = {}, b = {};
    const int blocked = n & ~15;
    for (int k = 0; k < blocked; k += 16)
    {
        const Lanes d0 = lanesAt (x + k) - lanesAt (y + k), d1 = lanesAt (x + k + 8) - lanesAt (y + k + 8);
        a += d0 * d0;
        b += d1 * d1;
    }
    float d = sumLanes (a + b);
    for (int k = blocked; k < n; ++k)
    {
        const float diff = x[k] - y[k];
        d += diff * diff;
    }
    return d;
}

void PitchDetector::copyFromRing (const std::vector<float>& source, int end, int length, float* destination) noexcept
{
    // The newest length values before end, oldest first: at most two contiguous pieces.
    const int size = (int) source.size();
    const int start = (end - length) & (size - 1);
    const int first = std::min (length, size - start);
    std::memcpy (destination, source.data() + start, sizeof (float) * (size_t) first);
    std::memcpy (destination + first, source.data(), sizeof (float) * (size_t) (length - first));
}

// The minimum of the raw difference at the full rate near centre (a lag in
// input samples), searched up to span samples either side and refined with a
// parabola, with its depth: the minimum relative to the energy compared.
PitchDetector::Refinement PitchDetector::refineAtFullRate (double centre, int span) noexcept
{
    const int fullWindow = window * decimation;
    const int longest = (int) fullFrame.size() - fullWindow - 1;
    int m = std::clamp ((int) std::lround (centre), 2, longest - 1);
    const int length = std::min ((int) fullFrame.size(), fullWindow + std::min (longest, m + span + 1) + 1);

    // From where the decimated frame begins (earlier when that is too short),
    // so that both compare the same stretch of the voice.
    const int start = fullWriteIndex - std::max (length, (maxLag + window) * decimation);
    copyFromRing (fullRing, start + length, length, fullFrame.data());
    const int reach = length - fullWindow - 1; // the longest lag this copy holds

    const float* x = fullFrame.data();
    m = std::min (m, reach - 1);
    float sums[3];
    differenceSumsOfThreeLags (x, m - 1, fullWindow, sums);
    float left = sums[0], middle = sums[1], right = sums[2];
    for (int step = 0; step < span; ++step)
    {
        if (left < middle && left <= right && m - 1 > 1)
        {
            --m;
            right = middle;
            middle = left;
            left = differenceSum (x, m - 1, fullWindow);
        }
        else if (right < middle && m + 1 < reach)
        {
            ++m;
            left = middle;
            middle = right;
            right = differenceSum (x, m + 1, fullWindow);
        }
        else
            break;
    }

    Refinement result { (double) m, 1.0 };
    const double curvature = (double) left - 2.0 * middle + right;
    if (curvature > 1.0e-12)
        result.lag += std::clamp (0.5 * ((double) left - right) / curvature, -0.5, 0.5);

    const double energy = (double) energyOf (x, fullWindow) + energyOf (x + m, fullWindow);
    if (energy > 0.0)
        result.depth = middle / energy;
    return result;
}

void PitchDetector::trackEstimate (float frequency, float clarity) noexcept
{
    // Written so that NaN is rejected too.
    if (! (frequency >= kMinHz && frequency <= kMaxHz))
    {
        trackRejected();
        return;
    }

    if (voiced && pitchHz > 0.0f)
    {
        const float ratio = frequency / pitchHz;
        const bool octaveJump = std::abs (ratio - 2.0f) < 0.12f || std::abs (ratio - 0.5f) < 0.03f;
        if (octaveJump && ++jumpFrames < 4)
            return;
    }
    jumpFrames = 0;

    history[historyIndex] = frequency;
    historyIndex = (historyIndex + 1) % kHistorySize;
    historyCount = std::min (historyCount + 1, kHistorySize);
    if (! voiced)
    {
        // A pitch entering after silence should not be dragged by stale estimates.
        std::fill (std::begin (history), std::end (history), frequency);
        historyCount = 1;
    }

    float newest[3];
    const int count = std::min (historyCount, 3);
    for (int i = 0; i < count; ++i)
        newest[i] = history[(historyIndex - 1 - i + kHistorySize) % kHistorySize];
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && newest[j] < newest[j - 1]; --j)
            std::swap (newest[j], newest[j - 1]);
    pitchHz = newest[count / 2];

    confidence = 0.6f * confidence + 0.4f * (std::isfinite (clarity) ? std::clamp (clarity, 0.0f, 1.0f) : 0.0f);
    voiced = true;
    silentFrames = 0;
}

void PitchDetector::trackRejected() noexcept
{
    confidence *= 0.7f;
    if (silentFrames < (1 << 30)) // saturates instead of overflowing over a very long silence
        ++silentFrames;
    if (silentFrames > 6)
        voiced = false;
}

} // namespace kestralum
