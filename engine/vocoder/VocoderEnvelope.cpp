/*
 * Follows the level of up to 32 band signals: each band's magnitude goes through two one-pole
 * smoothers sharing a per-band coefficient, then a one-pole stage whose coefficient is the attack
 * one while rising and the release one otherwise. prepare must succeed first; it fixes the padded
 * row width, recomputes coefficients from the stored times, turns every band's smoothing off and
 * clears the states, so setSmoothing has to follow it. process advances every band one sample;
 * processBlock advances up to maxBlockRows samples laid out in groups of eight bands, keeping
 * states in vector registers.
 */
#include "engine/vocoder/VocoderEnvelope.h"

#include "engine/common/VectorClones.h"
#include "engine/common/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
// Group width in bands; band counts are padded up to a multiple of this.
constexpr int lanes = 8;

// One follower step over a row of bands (a multiple of eight).
inline void followStep (const float* __restrict x, const float* __restrict k, float attack, float release,
                 float* __restrict st1, float* __restrict st2, float* __restrict env, float* __restrict y,
                 int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        // 1.1107208 reads a sine's mean |x| as its RMS.
        st1[b] += (std::abs (x[b]) * 1.1107208f - st1[b]) * k[b];
        st2[b] += (st1[b] - st2[b]) * k[b];
        // A rising target uses attack and a falling or equal one release; with equal values the
        // step is zero either way.
        const float coeff = st2[b] > env[b] ? attack : release;
        const float next = env[b] + (st2[b] - env[b]) * coeff;
        env[b] = next > 0.0f ? next : 0.0f;
        y[b] = env[b];
    }
}
// One or two groups of eight bands over n steps with the states in registers (two interleave
// their feedback chains); the same arithmetic as followStep.
template <int numGroups>
__attribute__ ((always_inline)) inline void followGroups (const float* inputs, float* outputs, int n, int offset,
                                                          float attackCoeff, float releaseCoeff, const float* smoothing,
                                                          float* stage1, float* stage2, float* envelope) noexcept
{
    constexpr auto groups = (std::size_t) numGroups;
    const FloatLanes attack = FloatLanes {} + attackCoeff;
    const FloatLanes release = FloatLanes {} + releaseCoeff;
    FloatLanes k[groups], st1[groups], st2[groups], env[groups];
    for (int g = 0; g < numGroups; ++g)
    {
        const int at = offset + g * lanes;
        k[g] = loadLanes (smoothing + at);
        st1[g] = loadLanes (stage1 + at);
        st2[g] = loadLanes (stage2 + at);
        env[g] = loadLanes (envelope + at);
    }
    for (int j = 0; j < n; ++j)
        for (int g = 0; g < numGroups; ++g)
        {
            // Each group of eight bands owns n consecutive rows of eight values; with n = 64, band
            // 17 (offset 16, g = 0) at step 3 reads index 16·64 + 3·8 = 1048, lane 1.
            const int i = ((offset + g * lanes) * n) + j * lanes;
            // Clearing the sign bit gives |x| for each lane, matching std::abs in followStep.
            const FloatLanes magnitude = (FloatLanes) ((IntLanes) loadLanes (inputs + i) & 0x7fffffff);
            // 1.1107208 reads a sine's mean |x| as its RMS.
            st1[g] += (magnitude * 1.1107208f - st1[g]) * k[g];
            st2[g] += (st1[g] - st2[g]) * k[g];
            const FloatLanes coeff = st2[g] > env[g] ? attack : release;
            const FloatLanes next = env[g] + (st2[g] - env[g]) * coeff;
            env[g] = next > 0.0f ? next : FloatLanes {};
            storeLanes (outputs + i, env[g]);
        }
    for (int g = 0; g < numGroups; ++g)
    {
        const int at = offset + g * lanes;
        // Flushing to zero happens once per block after the last step, so tiny values can persist
        // within a block.
        flushBelow (st1[g], 1.0e-15f);
        flushBelow (st2[g], 1.0e-15f);
        flushBelow (env[g], 1.0e-15f);
        storeLanes (stage1 + at, st1[g]);
        storeLanes (stage2 + at, st2[g]);
        storeLanes (envelope + at, env[g]);
    }
}
} // namespace

bool VocoderEnvelope::prepare (double newSampleRate, int bands, int maximumBlock) noexcept
{
    // Written as positive comparisons under a negation so that a NaN rate also fails.
    if (! (newSampleRate >= 44100.0 && newSampleRate <= 192000.0) || bands < 1 || bands > maxBands
        || maximumBlock < 1 || maximumBlock > maxBlockSize)
    {
        prepared = false;
        // With zero padded bands, process and processBlock do nothing until a later prepare
        // succeeds.
        bandCount = paddedCount = 0;
        return false;
    }

    sampleRate = newSampleRate;
    bandCount = bands;
    // Rounded up to a multiple of eight: 20 bands give 24, and the four extra lanes are computed
    // like real bands.
    paddedCount = (bands + lanes - 1) / lanes * lanes;
    prepared = true;
    // Times set before prepare are kept and converted at the new rate.
    setTimes (attackSeconds, releaseSeconds);
    // A coefficient of 1 makes both stages copy the scaled magnitude straight through, so
    // smoothing is off until setSmoothing is called.
    std::fill (std::begin (smoothing), std::end (smoothing), 1.0f);
    reset();
    return true;
}

void VocoderEnvelope::setTimes (float attack, float release) noexcept
{
    // std::clamp passes NaN through unchanged, so NaN is replaced explicitly before clamping.
    attackSeconds = std::isnan (attack) ? 0.005f : std::clamp (attack, 0.0005f, 0.5f);
    releaseSeconds = std::isnan (release) ? 0.08f : std::clamp (release, 0.005f, 5.0f);
    updateCoefficients();
}

void VocoderEnvelope::setSmoothing (int band, float hz) noexcept
{
    if (band < 0 || band >= bandCount)
        return;
    // One-pole coefficient 1 − e^(−2πf/fs): 100 Hz at 48 kHz gives about 0.0130; bands outside the
    // prepared count, including every band before prepare, are ignored.
    smoothing[band] = hz > 0.0f ? (float) (1.0 - std::exp (-twoPi * std::clamp (hz, 5.0f, 500.0f) / sampleRate))
                                : 1.0f;
}

KESTRALUM_VECTOR_CLONES void VocoderEnvelope::process (const float* inputs, float* outputs) noexcept
{
    // process does not flush, so a caller using it needs flushDenormals from time to time.
    followStep (inputs, smoothing, attackCoeff, releaseCoeff, stage1, stage2, envelope, outputs, paddedCount);
}

KESTRALUM_VECTOR_CLONES void VocoderEnvelope::processBlock (const float* inputs, float* outputs, int n) noexcept
{
    // Rows past maxBlockRows are neither read nor written; zero rows only flush the stored states.
    n = std::clamp (n, 0, maxBlockRows);
    int offset = 0;
    // Pairs of groups first, then one leftover group: 24 padded bands run as a pair at 0 and a
    // single group at 16.
    for (; offset + 2 * lanes <= paddedCount; offset += 2 * lanes)
        followGroups<2> (inputs, outputs, n, offset, attackCoeff, releaseCoeff, smoothing, stage1, stage2, envelope);
    if (offset < paddedCount)
        followGroups<1> (inputs, outputs, n, offset, attackCoeff, releaseCoeff, smoothing, stage1, stage2, envelope);
}

void VocoderEnvelope::reset() noexcept
{
    std::fill (std::begin (stage1), std::end (stage1), 0.0f);
    std::fill (std::begin (stage2), std::end (stage2), 0.0f);
    std::fill (std::begin (envelope), std::end (envelope), 0.0f);
}

void VocoderEnvelope::flushDenormals() noexcept
{
    // Covers the padded lanes too, since process updates them.
    for (float* row : { stage1, stage2, envelope })
        for (int b = 0; b < paddedCount; ++b)
            if (std::abs (row[b]) < 1.0e-15f)
                row[b] = 0.0f;
}

float VocoderEnvelope::getSmoothing (int band) const noexcept
{
    // Checked against maxBands rather than the band count, so lanes above the count read their
    // stored value, which is 1 after prepare.
    return band >= 0 && band < maxBands ? smoothing[band] : 0.0f;
}

void VocoderEnvelope::updateCoefficients() noexcept
{
    // Coefficient 1 − e^(−1/(T·fs)): a 5 ms attack at 48 kHz gives 1 − e^(−1/240) ≈ 0.00416.
    attackCoeff = (float) (1.0 - std::exp (-1.0 / ((double) attackSeconds * sampleRate)));
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / ((double) releaseSeconds * sampleRate)));
}

} // namespace kestralum
