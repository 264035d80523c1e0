/*
 * Splits one input signal into up to 32 band-pass outputs, each a chain of trapezoidal
 * state-variable sections, followed by a per-band gain that ramps toward 1 when the band is
 * designed and toward 0 when its design fails. designSection turns a centre and an octave width
 * into Butterworth band-pass sections normalised to unity at the band centre; setBand stores them
 * in section-major rows so that eight neighbouring bands share one vector step. process filters
 * one sample for every band, processBlock a block of samples written group by group. prepare must
 * succeed before setBand has any effect.
 */
#include "engine/vocoder/VocoderFilterBank.h"

#include "engine/common/VectorClones.h"
#include "engine/common/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace kestralum
{
namespace
{
constexpr double pi = 3.141592653589793238463;
// Defaults used for every band by prepare and for a NaN centre or width in setBand: 1 kHz, a third
// of an octave wide.
constexpr double defaultCentre = 1000.0;
constexpr double defaultWidth = 1.0 / 3.0;
constexpr int lanes = 8;

// One trapezoidal state-variable section over a row of bands (a multiple of eight); v is the signal in and out.
// Every section is designed as a band-pass (m0 and m2 are 0), so only the band-pass output is weighted.
inline void runSection (const float* __restrict c1, const float* __restrict c2, const float* __restrict c3,
                        const float* __restrict w1, float* __restrict z1, float* __restrict z2, float* __restrict v,
                        int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        // t is the input less the second state; bp and lp are the section's band-pass and low-pass
        // outputs, and each state becomes twice its output minus its old value.
        const float t = v[b] - z2[b];
        const float bp = c1[b] * z1[b] + c2[b] * t;
        const float lp = z2[b] + c2[b] * z1[b] + c3[b] * t;
        z1[b] = 2.0f * bp - z1[b];
        z2[b] = 2.0f * lp - z2[b];
        // The weighted band-pass output is the next section's input, so the sections run in
        // series.
        v[b] = w1[b] * bp;
    }
}

// Output at the current gain, then the gain moves at most one ramp step toward its target.
// One or two groups of eight bands over n samples with the states held in registers: the same
// arithmetic as runSection and applyGain, sample after sample. Two groups interleave their
// feedback chains, which hides the latency of each.
template <int numSections, int numGroups, bool ramping>
__attribute__ ((always_inline)) inline void filterGroup (const float* __restrict input, int n, int offset,
                                                         const float (*c1)[32], const float (*c2)[32],
                                                         const float (*c3)[32], const float (*w1)[32],
                                                         float (*z1)[32], float (*z2)[32], float* gainRow,
                                                         const float* targetRow, float step,
                                                         float* __restrict out) noexcept
{
    constexpr auto size = (std::size_t) numSections;
    constexpr auto groups = (std::size_t) numGroups;
    FloatLanes k1[groups][size], k2[groups][size], k3[groups][size], w[groups][size], s1[groups][size], s2[groups][size];
    FloatLanes gain[groups], target[groups];
    for (int g = 0; g < numGroups; ++g)
    {
        const int at = offset + g * lanes;
        for (int s = 0; s < numSections; ++s)
        {
            k1[g][s] = loadLanes (c1[s] + at);
            k2[g][s] = loadLanes (c2[s] + at);
            k3[g][s] = loadLanes (c3[s] + at);
            w[g][s] = loadLanes (w1[s] + at);
            s1[g][s] = loadLanes (z1[s] + at);
            s2[g][s] = loadLanes (z2[s] + at);
        }
        gain[g] = loadLanes (gainRow + at);
        target[g] = loadLanes (targetRow + at);
    }

    for (int j = 0; j < n; ++j)
    {
        // One input sample is broadcast to all eight lanes; each lane is one band.
        const FloatLanes x = FloatLanes {} + input[j];
        for (int g = 0; g < numGroups; ++g)
        {
            FloatLanes v = x;
            for (int s = 0; s < numSections; ++s)
            {
                const FloatLanes t = v - s2[g][s];
                const FloatLanes bp = k1[g][s] * s1[g][s] + k2[g][s] * t;
                const FloatLanes lp = s2[g][s] + k2[g][s] * s1[g][s] + k3[g][s] * t;
                s1[g][s] = 2.0f * bp - s1[g][s];
                s2[g][s] = 2.0f * lp - s2[g][s];
                v = w[g][s] * bp;
            }
            // Within a group, step j's eight bands sit at (g·n + j)·8 from the group's start; with
            // n = 64 and 24 padded bands, band 17's sample 5 lands 16·64 + 5·8 + 1 = 1065 values
            // into the whole output.
            storeLanes (out + (g * n + j) * lanes, v * gain[g]);
            if constexpr (ramping)
            {
                FloatLanes delta = target[g] - gain[g];
                // The same clamp as applyGain: each gain moves at most one rampStep per sample,
                // after that sample's output.
                limitLanes (delta, step);
                gain[g] += delta;
            }
        }
    }

    // States are flushed below 1e-15 only here, once per block.
    for (int g = 0; g < numGroups; ++g)
    {
        const int at = offset + g * lanes;
        for (int s = 0; s < numSections; ++s)
        {
            flushBelow (s1[g][s], 1.0e-15f);
            flushBelow (s2[g][s], 1.0e-15f);
            storeLanes (z1[s] + at, s1[g][s]);
            storeLanes (z2[s] + at, s2[g][s]);
        }
        storeLanes (gainRow + at, gain[g]);
    }
}

template <int numSections, int numGroups>
__attribute__ ((always_inline)) inline void filterGroupsAt (const float* input, int n, int offset,
                                                            const float (*c1)[32], const float (*c2)[32],
                                                            const float (*c3)[32], const float (*w1)[32],
                                                            float (*z1)[32], float (*z2)[32], float* gainRow,
                                                            const float* targetRow, float step, float* out) noexcept
{
    // A band at its target gain gives the same output through the ramping loop, so only a
    // group whose gains all rest may skip it.
    bool resting = true;
    for (int g = 0; g < numGroups; ++g)
        resting = resting && allLanesEqual (loadLanes (gainRow + offset + g * lanes), loadLanes (targetRow + offset + g * lanes));
    // Groups before this one occupy offset·n values, so the blocks of all groups follow each other
    // in band order.
    float* groupOut = out + offset * n;
    if (resting)
        filterGroup<numSections, numGroups, false> (input, n, offset, c1, c2, c3, w1, z1, z2, gainRow, targetRow, step, groupOut);
    else
        filterGroup<numSections, numGroups, true> (input, n, offset, c1, c2, c3, w1, z1, z2, gainRow, targetRow, step, groupOut);
}

template <int numSections>
__attribute__ ((always_inline)) inline void filterGroups (const float* input, int n, int count,
                                                          const float (*c1)[32], const float (*c2)[32],
                                                          const float (*c3)[32], const float (*w1)[32],
                                                          float (*z1)[32], float (*z2)[32], float* gainRow,
                                                          const float* targetRow, float step, float* out) noexcept
{
    int offset = 0;
    // Pairs of groups first, then one leftover group; 24 padded bands run as a pair at offset 0
    // and a single group at 16.
    for (; offset + 2 * lanes <= count; offset += 2 * lanes)
        filterGroupsAt<numSections, 2> (input, n, offset, c1, c2, c3, w1, z1, z2, gainRow, targetRow, step, out);
    if (offset < count)
        filterGroupsAt<numSections, 1> (input, n, offset, c1, c2, c3, w1, z1, z2, gainRow, targetRow, step, out);
}

inline void applyGain (const float* __restrict v, float* __restrict gain, const float* __restrict target, float step,
                float* __restrict out, int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        // The output uses the gain from before this sample's ramp step, as filterGroup does.
        out[b] = v[b] * gain[b];
        float delta = target[b] - gain[b];
        delta = delta > step ? step : delta;
        delta = delta < -step ? -step : delta;
        gain[b] += delta;
    }
}
} // namespace

bool VocoderFilterBank::prepare (double newSampleRate, int bands, int numSections, int maximumBlock) noexcept
{
    // A NaN sample rate fails, since every comparison with NaN is false.
    const bool valid = newSampleRate >= 44100.0 && newSampleRate <= 192000.0 && bands >= 1 && bands <= maxBands
                       && numSections >= 1 && numSections <= maxSections && maximumBlock >= 1
                       && maximumBlock <= maxBlockSize;
    if (! valid)
    {
        // A failed prepare leaves zero padded bands, so process and processBlock compute nothing.
        prepared = false;
        bandCount = paddedCount = 0;
        return false;
    }

    sampleRate = newSampleRate;
    bandCount = bands;
    // Rounded up to a multiple of eight: 20 bands give 24.
    paddedCount = (bands + lanes - 1) / lanes * lanes;
    sections = numSections;
    maxBlock = maximumBlock;
    // A full change between gains 0 and 1 takes 10 ms: at 48 kHz the step is 1/480, so 480
    // samples.
    rampStep = (float) (1.0 / (0.01 * sampleRate));
    prepared = true;

    // Every slot is cleared, including those above the new count, so padded lanes have zero
    // coefficients and zero gain and output 0.
    for (int s = 0; s < maxSections; ++s)
        for (int b = 0; b < maxBands; ++b)
        {
            a1[s][b] = a2[s][b] = a3[s][b] = 0.0f;
            m0[s][b] = m1[s][b] = m2[s][b] = 0.0f;
            s1[s][b] = s2[s][b] = 0.0f;
        }

    for (int b = 0; b < maxBands; ++b)
    {
        centre[b] = defaultCentre;
        width[b] = defaultWidth;
        type[b] = 0;
        currentGain[b] = targetGain[b] = 0.0f;
    }

    // Each active band gets the default design and a target of 1; the reset below then sets its
    // current gain to 1 at once, with no fade-in.
    for (int b = 0; b < bandCount; ++b)
        setBand (b, defaultCentre, defaultWidth, 0);

    reset();
    return true;
}

void VocoderFilterBank::setBand (int band, double centreHz, double widthOctaves, int bandType) noexcept
{
    // Calls before a successful prepare, or for a band outside the current count, change nothing.
    if (! prepared || band < 0 || band >= bandCount)
        return;

    if (std::isnan (centreHz))
        centreHz = defaultCentre;
    if (std::isnan (widthOctaves))
        widthOctaves = defaultWidth;
    // The stored centre and width are the clamped values, kept even when the design below fails.
    centreHz = std::clamp (centreHz, 20.0, 0.45 * sampleRate);
    widthOctaves = std::clamp (widthOctaves, 0.05, 2.0);

    centre[band] = centreHz;
    width[band] = widthOctaves;
    type[band] = bandType;

    Section designed[maxSections];
    // On failure the old coefficients stay and the band fades out: at 48 kHz a 20 kHz centre 1
    // octave wide has a high edge of 28.3 kHz, above the 21.6 kHz limit.
    if (! designSection (centreHz, widthOctaves, sections, sampleRate, designed))
    {
        targetGain[band] = 0.0f;
        return;
    }

    // A silent band starts from rest rather than from whatever it held when it faded out.
    if (currentGain[band] == 0.0f)
        clearBandStates (band);

    // Only the first sections rows are written; deeper rows keep the zeros prepare left.
    for (int s = 0; s < sections; ++s)
    {
        a1[s][band] = designed[s].a1;
        a2[s][band] = designed[s].a2;
        a3[s][band] = designed[s].a3;
        m0[s][band] = designed[s].m0;
        m1[s][band] = designed[s].m1;
        m2[s][band] = designed[s].m2;
    }
    // New coefficients apply at once; the gain then ramps to 1 from wherever it stands, so a band
    // that had faded to silence fades back in.
    targetGain[band] = 1.0f;
}

KESTRALUM_VECTOR_CLONES void VocoderFilterBank::process (float input, float* bandOutputs) noexcept
{
    // All padded lanes are computed; bands past the count output 0.
    const int count = paddedCount;
    alignas (32) float v[maxBands];
    for (int b = 0; b < count; ++b)
        v[b] = input;

    for (int s = 0; s < sections; ++s)
        runSection (a1[s], a2[s], a3[s], m1[s], s1[s], s2[s], v, count);

    applyGain (v, currentGain, targetGain, rampStep, bandOutputs, count);
}

KESTRALUM_VECTOR_CLONES void VocoderFilterBank::processBlock (const float* input, float* outputs, int n) noexcept
{
    // Rows past maxBlockRows are not processed and their outputs are not written.
    n = std::clamp (n, 0, maxBlockRows);
    const int count = paddedCount;
    // Each section count has its own instantiation with states held in registers; a count outside
    // 1..4 writes no output.
    switch (sections)
    {
        case 1: filterGroups<1> (input, n, count, a1, a2, a3, m1, s1, s2, currentGain, targetGain, rampStep, outputs); break;
        case 2: filterGroups<2> (input, n, count, a1, a2, a3, m1, s1, s2, currentGain, targetGain, rampStep, outputs); break;
        case 3: filterGroups<3> (input, n, count, a1, a2, a3, m1, s1, s2, currentGain, targetGain, rampStep, outputs); break;
        case 4: filterGroups<4> (input, n, count, a1, a2, a3, m1, s1, s2, currentGain, targetGain, rampStep, outputs); break;
        default: break;
    }
}

void VocoderFilterBank::reset() noexcept
{
    // Clears the states of every slot; coefficients, centres and widths stay.
    for (int s = 0; s < maxSections; ++s)
        for (int b = 0; b < maxBands; ++b)
            s1[s][b] = s2[s][b] = 0.0f;

    // Gains jump straight to their targets, so no fade follows a reset.
    for (int b = 0; b < maxBands; ++b)
        currentGain[b] = targetGain[b];
}

void VocoderFilterBank::flushDenormals() noexcept
{
    // process does not flush its states, so this pass zeroes tiny values in the active sections
    // and padded lanes.
    for (int s = 0; s < sections; ++s)
        for (int b = 0; b < paddedCount; ++b)
        {
            if (std::abs (s1[s][b]) < 1.0e-15f)
                s1[s][b] = 0.0f;
            if (std::abs (s2[s][b]) < 1.0e-15f)
                s2[s][b] = 0.0f;
        }
}

bool VocoderFilterBank::designSection (double centreHz, double widthOctaves, int numSections, double fs,
                                       Section* result) noexcept
{
    // Rejects zero, negative or NaN rates and section counts the arrays cannot hold.
    if (! (fs > 0.0) || numSections < 1 || numSections > maxSections)
        return false;

    // The edges sit half the width either side in octaves, so the centre is their geometric mean:
    // 1 kHz and 1/3 octave give 890.9 Hz and 1122.5 Hz.
    const double lowEdge = centreHz * std::exp2 (-widthOctaves / 2.0);
    const double highEdge = centreHz * std::exp2 (widthOctaves / 2.0);
    // Keeping the high edge at or below 0.45 fs keeps the tan in prewarp away from its pole at
    // fs/2; testing lowEdge > 0 also rejects NaN.
    if (! (lowEdge > 0.0) || ! (highEdge <= 0.45 * fs))
        return false;

    // Prewarping into analog rad/s makes the trapezoidal (bilinear) mapping put the digital band
    // edges exactly at lowEdge and highEdge.
    const auto prewarp = [fs] (double hz) { return 2.0 * fs * std::tan (pi * hz / fs); };
    const double wl = prewarp (lowEdge);
    const double wh = prewarp (highEdge);
    // w0 is the analog centre where the response is normalised, and bandwidth the B of the
    // band-pass transform.
    const double w0 = std::sqrt (wl * wh);
    const double bandwidth = wh - wl;

    // Each section realises one pair of band-pass poles r1, r2 as s^2 - (r1 + r2) s + r1 r2.
    // A wide band (prewarped edges more than about 5.83 apart) turns the real prototype
    // pole into two real poles, so the pair is not always a conjugate one.
    double omega[maxSections] {};
    double damping[maxSections] {};
    int count = 0;
    const auto addPair = [&] (std::complex<double> r1, std::complex<double> r2)
    {
        // Each pair becomes one section s² + damping·ω·s + ω², with ω = sqrt|r1·r2| and damping =
        // −Re(r1 + r2)/ω.
        omega[count] = std::sqrt (std::abs (r1 * r2));
        damping[count] = -(r1 + r2).real() / omega[count];
        ++count;
    };

    // Takes Butterworth prototype poles of order numSections from the upper half of the unit
    // circle, plus the real pole −1 when the order is odd. Each complex pole yields two sections
    // and the real pole one, so count ends equal to numSections; 3 gives 2 + 1 and 4 gives 2 + 2.
    for (int i = 1; 2 * i - 1 <= numSections; ++i)
    {
        const bool realPole = 2 * i - 1 == numSections;
        const double t = (2.0 * i - 1.0) * pi / (2.0 * numSections);
        const std::complex<double> q = realPole ? std::complex<double> (-1.0, 0.0)
                                                : std::complex<double> (-std::sin (t), std::cos (t));
        // s -> (s^2 + w0^2) / (B s) maps prototype pole q to the roots of s^2 - q B s + w0^2.
        const auto root = std::sqrt (q * q * bandwidth * bandwidth - 4.0 * w0 * w0);
        const auto r1 = (q * bandwidth + root) * 0.5;
        const auto r2 = (q * bandwidth - root) * 0.5;

        if (realPole)
        {
            // For q = −1 the two roots are already a conjugate pair, or two reals for a wide band,
            // so they make a single section.
            addPair (r1, r2);
        }
        else
        {
            // The conjugate prototype pole maps to the conjugates of r1 and r2, so each root is
            // paired with its own conjugate to give real coefficients.
            addPair (r1, std::conj (r1));
            addPair (r2, std::conj (r2));
        }
    }

    // Each section is B·s / (s² + damping·ω·s + ω²) once m1 is applied; centreGain is the product
    // of these magnitudes at s = j·w0 before normalising.
    double centreGain = 1.0;
    for (int s = 0; s < count; ++s)
    {
        const double w = omega[s];
        const std::complex<double> denominator (w * w - w0 * w0, damping[s] * w * w0);
        centreGain *= w * (bandwidth / w) * w0 / std::abs (denominator);
    }
    // The correction is spread evenly: each of the N sections is scaled by centreGain^(−1/N), so
    // the chain has unity gain at w0.
    const double normalise = std::pow (centreGain, -1.0 / numSections);

    for (int s = 0; s < count; ++s)
    {
        // ω is already in prewarped rad/s, so g = ω/(2fs) is the trapezoidal integrator gain with
        // no further tan.
        const double g = omega[s] / (2.0 * fs);
        // These are the coefficients runSection uses; only the band-pass weight m1 is non-zero,
        // which is why runSection and filterGroup ignore m0 and m2.
        const double c1 = 1.0 / (1.0 + g * (g + damping[s]));
        const double c2 = g * c1;
        result[s].a1 = (float) c1;
        result[s].a2 = (float) c2;
        result[s].a3 = (float) (g * c2);
        result[s].m0 = 0.0f;
        result[s].m1 = (float) (bandwidth / omega[s] * normalise);
        result[s].m2 = 0.0f;
    }
    return true;
}

// These getters check against maxBands, not the band count, so slots above the count return what
// prepare or setBand left there.
double VocoderFilterBank::getCentre (int band) const noexcept
{
    return band >= 0 && band < maxBands ? centre[band] : 0.0;
}

double VocoderFilterBank::getWidth (int band) const noexcept
{
    return band >= 0 && band < maxBands ? width[band] : 0.0;
}

float VocoderFilterBank::getCurrentGain (int band) const noexcept
{
    return band >= 0 && band < maxBands ? currentGain[band] : 0.0f;
}

float VocoderFilterBank::getTargetGain (int band) const noexcept
{
    return band >= 0 && band < maxBands ? targetGain[band] : 0.0f;
}

VocoderFilterBank::Section VocoderFilterBank::getSection (int band, int section) const noexcept
{
    // Out-of-range requests give an all-zero section.
    if (band < 0 || band >= maxBands || section < 0 || section >= maxSections)
        return {};
    return { a1[section][band], a2[section][band], a3[section][band],
             m0[section][band], m1[section][band], m2[section][band] };
}

void VocoderFilterBank::clearBandStates (int band) noexcept
{
    // Clears all maxSections rows for the band, including rows beyond the current section count.
    for (int s = 0; s < maxSections; ++s)
        s1[s][band] = s2[s][band] = 0.0f;
}

} // namespace kestralum
