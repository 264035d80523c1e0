/*
 * Follows the levels of many vocoder bands at once. Each band's rectified input passes through two
 * one-pole stages at that band's own smoothing rate, then through an attack/release follower
 * clamped at zero. prepare checks the rate and sizes, pads the band count to whole groups of eight
 * and clears the state. setTimes and setSmoothing then set the coefficients. process takes one
 * sample per band. processBlock takes n samples per band, laid out group by group with eight bands
 * interleaved per sample, and holds the state in vector lanes for the whole block.
 */
#include "engine/VocoderEnvelope.h"

#include "engine/VectorClones.h"
#include "engine/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr int lanes = 8;

// One follower step over a row of bands (a multiple of eight).
inline void followStep (const float* __restrict x, const float* __restrict k, float attack, float release,
                 float* __restrict st1, float* __restrict st2, float* __restrict env, float* __restrict y,
                 int count) noexcept
{
    // Scalar form of processBlock's inner step, one sample per band.
    for (int b = 0; b < count; ++b)
    {
        // 1.1107208 reads a sine's mean |x| as its RMS.
        st1[b] += (std::abs (x[b]) * 1.1107208f - st1[b]) * k[b];
        st2[b] += (st1[b] - st2[b]) * k[b];
        const float coeff = st2[b] > env[b] ? attack : release;
        const float next = env[b] + (st2[b] - env[b]) * coeff;
        env[b] = next > 0.0f ? next : 0.0f;
        y[b] = env[b];
    }
}
} // namespace

bool VocoderEnvelope::prepare (double newSampleRate, int bands, int maximumBlock) noexcept
{
    // A NaN rate fails the range test too. On failure the follower holds no bands, so setSmoothing
    // ignores every band and process and processBlock do nothing.
    if (! (newSampleRate >= 44100.0 && newSampleRate <= 192000.0) || bands < 1 || bands > maxBands
        || maximumBlock < 1 || maximumBlock > maxBlockSize)
    {
        prepared = false;
        bandCount = paddedCount = 0;
        return false;
    }

    sampleRate = newSampleRate;
    bandCount = bands;
    // Rounds up to whole groups: 13 bands give 16. Both process paths also run over the padding
    // bands.
    paddedCount = (bands + lanes - 1) / lanes * lanes;
    prepared = true;
    // The times kept so far are turned into coefficients again, because those coefficients depend
    // on the new rate.
    setTimes (attackSeconds, releaseSeconds);
    // A coefficient of 1 passes each stage straight through until setSmoothing sets a band.
    std::fill (std::begin (smoothing), std::end (smoothing), 1.0f);
    reset();
    return true;
}

void VocoderEnvelope::setTimes (float attack, float release) noexcept
{
    // NaN would pass through clamp unchanged, so it takes the default instead.
    attackSeconds = std::isnan (attack) ? 0.005f : std::clamp (attack, 0.0005f, 0.5f);
    releaseSeconds = std::isnan (release) ? 0.08f : std::clamp (release, 0.005f, 5.0f);
    updateCoefficients();
}

void VocoderEnvelope::setSmoothing (int band, float hz) noexcept
{
    if (band < 0 || band >= bandCount)
        return;
    // One-pole coefficient at hz: 100 Hz at 48 kHz gives 1 - e^(-2π·100/48000) ≈ 0.0130. A zero,
    // negative or NaN hz switches smoothing off.
    smoothing[band] = hz > 0.0f ? (float) (1.0 - std::exp (-twoPi * std::clamp (hz, 5.0f, 500.0f) / sampleRate))
                                : 1.0f;
}

KESTRALUM_VECTOR_CLONES void VocoderEnvelope::process (const float* inputs, float* outputs) noexcept
{
    // Works on paddedCount entries, so inputs and outputs must hold that many.
    followStep (inputs, smoothing, attackCoeff, releaseCoeff, stage1, stage2, envelope, outputs, paddedCount);
}

KESTRALUM_VECTOR_CLONES void VocoderEnvelope::processBlock (const float* inputs, float* outputs, int n) noexcept
{
    // The row count is capped at maxBlockRows, and a negative n processes nothing.
    n = std::clamp (n, 0, maxBlockRows);
    const FloatLanes attack = splatLanes (attackCoeff);
    const FloatLanes release = splatLanes (releaseCoeff);
    for (int offset = 0; offset < paddedCount; offset += lanes)
    {
        const FloatLanes k = loadLanes (smoothing + offset);
        FloatLanes st1 = loadLanes (stage1 + offset);
        FloatLanes st2 = loadLanes (stage2 + offset);
        FloatLanes env = loadLanes (envelope + offset);
        const float* x = inputs + offset * n;
        float* y = outputs + offset * n;
        for (int j = 0; j < n; ++j)
        {
            // Clearing each lane's sign bit gives |x|.
            const FloatLanes magnitude = (FloatLanes) ((IntLanes) loadLanes (x + j * lanes) & 0x7fffffff);
            // 1.1107208 reads a sine's mean |x| as its RMS.
            st1 += (magnitude * 1.1107208f - st1) * k;
            st2 += (st1 - st2) * k;
            // Chosen lane by lane: attack while the smoothed level is above the envelope, release
            // otherwise.
            const FloatLanes coeff = st2 > env ? attack : release;
            const FloatLanes next = env + (st2 - env) * coeff;
            env = next > 0.0f ? next : FloatLanes {};
            storeLanes (y + j * lanes, env);
        }
        // State is written back once per group. Values below 1e-15 are flushed to zero, so long
        // decays leave no denormals.
        storeLanes (stage1 + offset, flushBelow (st1, 1.0e-15f));
        storeLanes (stage2 + offset, flushBelow (st2, 1.0e-15f));
        storeLanes (envelope + offset, flushBelow (env, 1.0e-15f));
    }
}

void VocoderEnvelope::reset() noexcept
{
    std::fill (std::begin (stage1), std::end (stage1), 0.0f);
    std::fill (std::begin (stage2), std::end (stage2), 0.0f);
    std::fill (std::begin (envelope), std::end (envelope), 0.0f);
}

// The per-sample path does not flush on its own, so callers of process use this.
void VocoderEnvelope::flushDenormals() noexcept
{
    for (float* row : { stage1, stage2, envelope })
        for (int b = 0; b < paddedCount; ++b)
            if (std::abs (row[b]) < 1.0e-15f)
                row[b] = 0.0f;
}

float VocoderEnvelope::getSmoothing (int band) const noexcept
{
    return band >= 0 && band < maxBands ? smoothing[band] : 0.0f;
}

void VocoderEnvelope::updateCoefficients() noexcept
{
    // Time constant in samples: 5 ms at 48 kHz is 240 samples, which gives 1 - e^(-1/240) ≈
    // 0.00416.
    attackCoeff = (float) (1.0 - std::exp (-1.0 / ((double) attackSeconds * sampleRate)));
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / ((double) releaseSeconds * sampleRate)));
}

} // namespace kestralum
