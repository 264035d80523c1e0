#include "engine/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace kestralum
{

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

    const int mask = ringSize - 1;
    const int fullMask = fullRingSize - 1;
    for (int i = 0; i < n; ++i)
    {
        float x = samples[i];
        if (! std::isfinite (x))
            x = 0.0f;

        float y = antiAlias[1].process (antiAlias[0].process (x));
        if (! std::isfinite (y))
        {
            // Finite but huge input can still overflow the filter; start it afresh.
            antiAlias[0].reset();
            antiAlias[1].reset();
            y = 0.0f;
        }
        fullRing[(size_t) fullWriteIndex] = y;
        fullWriteIndex = (fullWriteIndex + 1) & fullMask;

        if (++decimationCounter < decimation)
            continue;
        decimationCounter = 0;

        ring[(size_t) writeIndex] = y;
        writeIndex = (writeIndex + 1) & mask;

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

void PitchDetector::analyse() noexcept
{
    const int frameLength = maxLag + window;
    const int mask = ringSize - 1;
    int readIndex = (writeIndex - frameLength) & mask;
    for (int i = 0; i < frameLength; ++i)
    {
        frame[(size_t) i] = ring[(size_t) readIndex];
        readIndex = (readIndex + 1) & mask;
    }

    const float* f = frame.data();
    double sumSquares = 0.0;
    for (int k = 0; k < window; ++k)
        sumSquares += (double) f[k] * f[k];
    rms = (float) std::sqrt (sumSquares / window);
    if (! (rms >= kRmsFloor))
    {
        trackRejected();
        return;
    }

    // d(lag) = e0 + e(lag) - 2 r(lag): the energies of the two windows compared
    // and their correlation, four lags at a time. Lags are computed only until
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
    for (int lag = 1; lag <= maxLag; lag += 4)
    {
        const int count = std::min (4, maxLag - lag + 1);
        float r[4];
        correlations (f, lag, count, window, r);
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

float PitchDetector::differenceSum (const float* x, int lag, int n) noexcept
{
    const float* y = x + lag;
    float acc[8] = {};
    const int blocked = n & ~7;
    for (int k = 0; k < blocked; k += 8)
        for (int j = 0; j < 8; ++j)
        {
            const float diff = x[k + j] - y[k + j];
            acc[j] += diff * diff;
        }
    float d = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (int k = blocked; k < n; ++k)
    {
        const float diff = x[k] - y[k];
        d += diff * diff;
    }
    return d;
}

void PitchDetector::correlations (const float* x, int lag, int count, int n, float* out) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    if (count == 4)
    {
        // Each x[k] is loaded once for four lags; two sets of sums hide the adder latency.
        const float* y = x + lag;
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        const int blocked = n & ~7;
        for (int k = 0; k < blocked; k += 8)
        {
            const __m128 u = _mm_loadu_ps (x + k), v = _mm_loadu_ps (x + k + 4);
            a0 = _mm_add_ps (a0, _mm_mul_ps (u, _mm_loadu_ps (y + k)));
            a1 = _mm_add_ps (a1, _mm_mul_ps (u, _mm_loadu_ps (y + k + 1)));
            a2 = _mm_add_ps (a2, _mm_mul_ps (u, _mm_loadu_ps (y + k + 2)));
            a3 = _mm_add_ps (a3, _mm_mul_ps (u, _mm_loadu_ps (y + k + 3)));
            b0 = _mm_add_ps (b0, _mm_mul_ps (v, _mm_loadu_ps (y + k + 4)));
            b1 = _mm_add_ps (b1, _mm_mul_ps (v, _mm_loadu_ps (y + k + 5)));
            b2 = _mm_add_ps (b2, _mm_mul_ps (v, _mm_loadu_ps (y + k + 6)));
            b3 = _mm_add_ps (b3, _mm_mul_ps (v, _mm_loadu_ps (y + k + 7)));
        }
        alignas (16) float sums[4][4];
        _mm_store_ps (sums[0], _mm_add_ps (a0, b0));
        _mm_store_ps (sums[1], _mm_add_ps (a1, b1));
        _mm_store_ps (sums[2], _mm_add_ps (a2, b2));
        _mm_store_ps (sums[3], _mm_add_ps (a3, b3));
        for (int q = 0; q < 4; ++q)
        {
            float sum = (sums[q][0] + sums[q][1]) + (sums[q][2] + sums[q][3]);
            for (int k = blocked; k < n; ++k)
                sum += x[k] * y[k + q];
            out[q] = sum;
        }
        return;
    }
#endif
    for (int q = 0; q < count; ++q)
    {
        const float* y = x + lag + q;
        float acc[8] = {};
        const int blocked = n & ~7;
        for (int k = 0; k < blocked; k += 8)
            for (int j = 0; j < 8; ++j)
                acc[j] += x[k + j] * y[k + j];
        float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
        for (int k = blocked; k < n; ++k)
            sum += x[k] * y[k];
        out[q] = sum;
    }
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
    const int fullMask = fullRingSize - 1;
    int readIndex = (fullWriteIndex - std::max (length, (maxLag + window) * decimation)) & fullMask;
    for (int i = 0; i < length; ++i)
    {
        fullFrame[(size_t) i] = fullRing[(size_t) readIndex];
        readIndex = (readIndex + 1) & fullMask;
    }
    const int reach = length - fullWindow - 1; // the longest lag this copy holds

    const float* x = fullFrame.data();
    m = std::min (m, reach - 1);
    float left = differenceSum (x, m - 1, fullWindow);
    float middle = differenceSum (x, m, fullWindow);
    float right = differenceSum (x, m + 1, fullWindow);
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

    double energy = 0.0;
    for (int k = 0; k < fullWindow; ++k)
        energy += (double) x[k] * x[k] + (double) x[k + m] * x[k + m];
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
