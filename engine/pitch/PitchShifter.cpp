#include "engine/pitch/PitchShifter.h"

#include "engine/common/FastMath.h"
#include "engine/common/VectorClones.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestralum
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr int lobeReach = 6; // bins either side; the Hann lobe is below -55 dB beyond
static_assert (2 * lobeReach + 1 <= 13, "neighbourLobes holds 13 lobes per peak");
// Bins addLobe writes from its first one: the 2 x lobeReach + 1 a lobe spans, rounded up to whole
// vectors. Spectra it adds to carry that much room past their last bin.
constexpr int lobeSpan = 16;
constexpr float notAPartial = 2.0f; // marks a peak that is no partial where a sine is kept

// Centre-referenced spectrum of the Hann window nu bins from its centre, relative to the centre
// value: 1 at 0, 0.5 at +-1, 0 on the other whole bins. sinPiNu is sin (pi nu); below and above are
// 1 - nu and 1 + nu, each computed in one rounding so that neither loses its precision near zero.
inline float hannLobe (float nu, float sinPiNu, float below, float above) noexcept
{
    const float v = sinPiNu / (pi * nu * below * above);
    const float nearSide = std::abs (below) < 1.0e-6f || std::abs (above) < 1.0e-6f ? 0.5f : v;
    return std::abs (nu) < 1.0e-6f ? 1.0f : nearSide;
}

// Adds the main lobe of a partial at a fractional bin (centre value re + i im) to a
// centre-referenced spectrum, with its mirror image below 0 Hz where that reaches. The spectrum
// has room for lobeSpan bins past its last one.
inline void addLobe (float* spectrum, int bins, float bin, float re, float im) noexcept
{
    const int first = std::max (0, (int) std::ceil (bin - (float) lobeReach));
    const int last = std::min (bins - 1, (int) std::floor (bin + (float) lobeReach));
    if (first > last)
        return;
    // sin (pi (k - bin)) only changes sign from one bin to the next.
    const auto s = (float) fastmath::sinPi ((double) first - (double) bin);
    const int count = last - first + 1;
    // A fixed span, zero past the lobe's last bin, vectorises whole.
    float lobe[lobeSpan];
    for (int j = 0; j < lobeSpan; ++j)
    {
        const auto k = (float) (first + j);
        const float v = hannLobe (k - bin, (j & 1) != 0 ? -s : s, (1.0f - k) + bin, (1.0f + k) - bin);
        lobe[j] = j < count ? v : 0.0f;
    }
    float* out = spectrum + 2 * first;
    for (int j = 0; j < lobeSpan; ++j)
    {
        out[2 * j] += re * lobe[j];
        out[2 * j + 1] += im * lobe[j];
    }
    if (bin > (float) lobeReach)
        return;
    // With the lobe reaching below 0 Hz, first is 0 and sin (pi bin) = -s.
    const int lastImage = std::min (bins - 1, (int) std::floor ((float) lobeReach - bin));
    float sign = -s;
    for (int k = 0; k <= lastImage; ++k, sign = -sign)
    {
        const auto kf = (float) k;
        const float v = hannLobe (kf + bin, sign, (1.0f - kf) - bin, (1.0f + kf) + bin);
        spectrum[2 * k] += re * v;
        spectrum[2 * k + 1] -= im * v;
    }
}

// sin (pi at) for a fractional bin near the whole bin k.
float sinPiAt (int k, float at) noexcept
{
    const float s = std::sin (pi * (at - (float) k));
    return (k & 1) != 0 ? -s : s;
}

// hannLobe in single precision, for measuring partials. sinPiNu is sin (pi nu).
float lobeValue (float nu, float sinPiNu) noexcept
{
    const float a = std::abs (nu);
    if (a < 1.0e-4f)
        return 1.0f;
    if (std::abs (a - 1.0f) < 1.0e-4f)
        return 0.5f;
    return sinPiNu / (pi * nu * (1.0f - nu * nu));
}

// How far a shift reaches: 0 up to a semitone (a correction), 1 from three semitones on.
float shiftDistance (float pitchRatio) noexcept
{
    return std::clamp (0.5f * (12.0f * std::abs (std::log2 (pitchRatio)) - 1.0f), 0.0f, 1.0f);
}

// Value of a per-bin curve at a fractional bin, clamped to the spectrum.
float valueAt (const std::vector<float>& curve, float bin) noexcept
{
    const float last = (float) (curve.size() - 1);
    const float p = std::clamp (bin, 0.0f, last);
    const auto i = (size_t) p;
    const size_t next = std::min (i + 1, curve.size() - 1);
    return curve[i] + (curve[next] - curve[i]) * (p - (float) i);
}

// Magnitude, log magnitude and the true frequency of each bin from its phase advance over one hop.
KESTRALUM_VECTOR_CLONES void analyseBins (const float* __restrict spectrum, float* __restrict magnitude,
                                          float* __restrict lastPhase, float* __restrict trueBin,
                                          float* __restrict logMagnitude, int bins, float expectedAdvance,
                                          float binsPerRadian) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float m2 = re * re + im * im;
        const float m = std::sqrt (m2);
        magnitude[k] = m;
        // The phases carry over to later frames: one non-finite frame must not silence them for good.
        const float phase = m2 <= std::numeric_limits<float>::max() ? fastmath::atan2 (im, re) : 0.0f;
        // The hop is a quarter frame, so bin k's expected advance is k quarter turns: only k mod 4 matters.
        // Both phases lie within +-pi, so the difference needs no general wrap.
        const float expected = (float) (k & 3) * expectedAdvance;
        trueBin[k] = (float) k + fastmath::wrapPhaseNear (phase - lastPhase[k] - expected) * binsPerRadian;
        lastPhase[k] = phase;
        logMagnitude[k] = fastmath::log (m + 1.0e-7f);
    }
}

// Each bin's centre-referenced value (frame-start value times (-1)^k), split into real and imaginary parts.
KESTRALUM_VECTOR_CLONES void centreValues (const float* __restrict spectrum, float* __restrict re,
                                           float* __restrict im, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const float sign = (k & 1) != 0 ? -1.0f : 1.0f;
        re[k] = spectrum[2 * k] * sign;
        im[k] = spectrum[2 * k + 1] * sign;
    }
}

KESTRALUM_VECTOR_CLONES void applyWindow (const float* __restrict input, const float* __restrict window,
                                          float* __restrict output, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        output[i] = window[i] * input[i];
}

// Negates the odd bins of an interleaved spectrum: frame-start phases to frame-centre ones and back.
KESTRALUM_VECTOR_CLONES void negateOddBins (const float* __restrict in, float* __restrict out, int bins) noexcept
{
    for (int i = 0; i < 2 * bins; ++i)
        out[i] = (i & 2) != 0 ? -in[i] : in[i];
}

KESTRALUM_VECTOR_CLONES void negateOddBinsInPlace (float* spectrum, int bins) noexcept
{
    for (int i = 0; i < 2 * bins; ++i)
        spectrum[i] = (i & 2) != 0 ? -spectrum[i] : spectrum[i];
}

// Windowed overlap-add of one resynthesised frame; non-finite samples count as 0.
KESTRALUM_VECTOR_CLONES void overlapAdd (float* __restrict accum, const float* __restrict frame,
                                         const float* __restrict window, float scale, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float y = frame[i];
        accum[i] += std::abs (y) <= std::numeric_limits<float>::max() ? y * window[i] * scale : 0.0f;
    }
}
} // namespace

float wrapPhase (float x) noexcept
{
    if (std::abs (x) < 3.0f * pi)
        return fastmath::wrapPhaseNear (x);
    float y = std::fmod (x + pi, twoPi);
    if (y < 0.0f)
        y += twoPi;
    return y - pi;
}

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() = default;

int PitchShifter::frameSizeFor (double rate) noexcept
{
    // About 21 ms at any rate, so a bin stays near 47 Hz wide and low voices keep their partials apart.
    if (rate <= 64000.0)
        return 1024;
    if (rate <= 128000.0)
        return 2048;
    if (rate <= 256000.0)
        return 4096;
    return 8192;
}

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    frameSize = frameSizeFor (sampleRate);
    order = 0;
    while ((1 << order) < frameSize)
        ++order;
    hop = frameSize / 4;
    bins = frameSize / 2 + 1;

    fft = std::make_unique<RealFft> (order);
    envelope.prepare (order, sampleRate);

    window.resize ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) frameSize);

    inFifo.assign ((size_t) frameSize, 0.0f);
    outFifo.assign ((size_t) frameSize, 0.0f);
    accum.assign ((size_t) (2 * frameSize), 0.0f);
    fftBuffer.assign ((size_t) (2 * frameSize), 0.0f);
    spectrum.assign ((size_t) (2 * bins), 0.0f);
    residual.assign ((size_t) (2 * (bins + lobeSpan)), 0.0f);
    for (auto* v : { &lastPhase, &synthPhase, &magnitude, &trueBin, &logMagnitude, &envelopeLog, &warpedLog })
        v->assign ((size_t) bins, 0.0f);
    peaks.assign ((size_t) bins, 0);
    peakRe.assign ((size_t) bins, 0.0f);
    peakIm.assign ((size_t) bins, 0.0f);
    regionStart.assign ((size_t) bins + 1, 0);
    for (auto* v : { &partialAt, &partialSin, &lastCentreRe, &lastCentreIm })
        v->assign ((size_t) bins, 0.0f);
    neighbourLobes.assign ((size_t) bins * (size_t) lobeSlots, 0.0f);

    grains.prepare (sampleRate, frameSize);
    grainOutput.assign ((size_t) frameSize, 0.0f);
    grainFadeStep = (float) (1.0 / (0.015 * sampleRate));

    reset();
}

void PitchShifter::reset() noexcept
{
    for (auto* v : { &inFifo, &outFifo, &accum, &lastPhase, &synthPhase, &lastCentreRe, &lastCentreIm })
        std::fill (v->begin(), v->end(), 0.0f);
    fifoPos = frameSize - hop;
    lastEnergy = 0.0;
    grains.reset();
    lowVoice = false;
    grainWeight = 0.0f;
}

void PitchShifter::setParameters (float newPitchRatio, float newFormantRatio, float newCharacter,
                                  float pitchHintHz) noexcept
{
    // A non-finite setting would index the spectrum out of range; it counts as neutral.
    pitchRatio = std::isfinite (newPitchRatio) ? std::clamp (newPitchRatio, 0.25f, 4.0f) : 1.0f;
    formantRatio = std::isfinite (newFormantRatio) ? std::clamp (newFormantRatio, 0.5f, 2.0f) : 1.0f;
    character = std::isfinite (newCharacter) ? std::clamp (newCharacter, -1.0f, 1.0f) : 0.0f;
    pitchHint = pitchHintHz;

    // Below about 110 Hz the grains take over; between 105 and 120 Hz the voice stays with the
    // path it has, so a note there does not flip between them. A neutral setting needs neither:
    // the spectral path passes the input through as it is.
    const bool neutral = std::abs (pitchRatio - 1.0f) < 1.0e-4f && std::abs (formantRatio - 1.0f) < 1.0e-4f
                         && std::abs (character) < 1.0e-4f;
    if (neutral || ! (pitchHint >= GrainShifter::minimumHz) || pitchHint > 120.0f)
        lowVoice = false;
    else if (pitchHint < 105.0f)
        lowVoice = true;
    if (lowVoice)
        grainPitch = pitchHint;
}

void PitchShifter::process (const float* input, float* output, int numSamples) noexcept
{
    if (fft == nullptr)
    {
        std::fill (output, output + std::max (0, numSamples), 0.0f);
        return;
    }

    const int outputStart = frameSize - hop;
    float* fifoIn = inFifo.data();
    const float* fifoOut = outFifo.data();
    for (int done = 0; done < numSamples;)
    {
        // Up to the end of the current hop at a time; input and output may be the same buffer.
        const int count = std::min (numSamples - done, frameSize - fifoPos);
        for (int i = 0; i < count; ++i)
        {
            // A non-finite sample would leave arbitrary phases behind that no later frame forgets.
            const float x = input[done + i];
            fifoIn[fifoPos + i] = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
            output[done + i] = fifoOut[fifoPos - outputStart + i];
        }
        grains.write (fifoIn + fifoPos, count);
        if (lowVoice || grainWeight > 0.0f)
            mixGrains (output + done, count);
        done += count;
        fifoPos += count;
        if (fifoPos == frameSize)
        {
            fifoPos = outputStart;
            processFrame();
        }
    }
}

void PitchShifter::mixGrains (float* output, int numSamples) noexcept
{
    grains.render (grainOutput.data(), numSamples, grainPitch, pitchRatio, formantRatio);
    const float target = lowVoice && grains.isSounding() ? 1.0f : 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        grainWeight = target > grainWeight ? std::min (target, grainWeight + grainFadeStep)
                                           : std::max (target, grainWeight - grainFadeStep);
        output[i] += grainWeight * (grainOutput[(size_t) i] - output[i]);
    }
    if (grainWeight <= 0.0f && ! lowVoice)
        grains.stop();
}

void PitchShifter::processFrame() noexcept
{
    const int n = frameSize;
    auto inEnergy = (double) analyse();
    // At an onset the partials start from the input's own phases, so the attack keeps its
    // shape and its place in time.
    const bool onset = inEnergy > 4.0 * lastEnergy;
    lastEnergy = std::isfinite (inEnergy) ? inEnergy : 0.0;
    const int peakCount = findPeaks();
    measurePartials (peakCount);
    // With a pitch the partials' joined levels are the envelope itself for a small correction,
    // so a partial moved a little takes exactly the level its new place had. A large shift
    // lands partials far from any measured one, where only the broad shape found by the
    // cepstral lifter is known; without a pitch (breath, noise) that shape is all there is.
    const float distance = shiftDistance (pitchRatio);
    const bool throughPartials = bridgeValleys (peakCount) > 0 && pitchHint > 40.0f;
    if (throughPartials && distance <= 0.0f)
        std::copy (logMagnitude.begin(), logMagnitude.end(), envelopeLog.begin());
    else
        envelope.compute (logMagnitude.data(), envelopeLog.data(), pitchHint);
    if (throughPartials && distance > 0.0f && distance < 1.0f)
        for (int k = 0; k < bins; ++k)
            envelopeLog[(size_t) k] += (1.0f - distance) * (logMagnitude[(size_t) k] - envelopeLog[(size_t) k]);
    envelope.warp (envelopeLog.data(), warpedLog.data(), formantRatio, character);

    const bool unshifted = std::abs (pitchRatio - 1.0f) < 1.0e-4f;
    // The inverse transform reads the bins only; addLobe may write lobeSpan bins past them.
    std::fill (fftBuffer.begin(), fftBuffer.begin() + 2 * (bins + lobeSpan), 0.0f);
    double outEnergy = 0.0;
    if (unshifted)
        outEnergy = resynthesiseUnshifted();
    else
    {
        // Both sides counted the same way (lobes and residual apart), so the match is unbiased
        // however closely the partials crowd.
        const auto energies = resynthesiseShifted (peakCount, onset);
        inEnergy = energies.first;
        outEnergy = energies.second;
    }

    const bool neutral = unshifted && std::abs (formantRatio - 1.0f) < 1.0e-4f && std::abs (character) < 1.0e-4f;
    const bool matched = ! neutral && outEnergy >= 1.0e-12 && std::isfinite (inEnergy / outEnergy);
    const float gain = matched ? (float) std::clamp (std::sqrt (inEnergy / outEnergy), 0.125, 2.0) : 1.0f;

    fftBuffer[1] = 0.0f;
    fftBuffer[(size_t) (2 * (bins - 1) + 1)] = 0.0f;
    fft->performRealOnlyInverseTransform (fftBuffer.data());

    // 2/3 restores unity gain for Hann analysis and synthesis windows at four-fold overlap.
    overlapAdd (accum.data(), fftBuffer.data(), window.data(), gain * 0.6666667f, n);

    // Only the first n values of accum are ever added to, so the rest stays zero.
    std::copy (accum.begin(), accum.begin() + hop, outFifo.begin());
    std::copy (accum.begin() + hop, accum.begin() + n, accum.begin());
    std::fill (accum.begin() + n - hop, accum.begin() + n, 0.0f);
    std::copy (inFifo.begin() + hop, inFifo.end(), inFifo.begin());
}

float PitchShifter::analyse() noexcept
{
    const int n = frameSize;
    const float expectedAdvance = twoPi * (float) hop / (float) n;
    const float binsPerRadian = (float) n / (twoPi * (float) hop);

    applyWindow (inFifo.data(), window.data(), fftBuffer.data(), n);
    fft->performRealOnlyForwardTransform (fftBuffer.data(), true);
    std::copy (fftBuffer.begin(), fftBuffer.begin() + 2 * bins, spectrum.begin());

    analyseBins (spectrum.data(), magnitude.data(), lastPhase.data(), trueBin.data(), logMagnitude.data(), bins,
                 expectedAdvance, binsPerRadian);
    double energy = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const float re = spectrum[(size_t) (2 * k)];
        const float im = spectrum[(size_t) (2 * k + 1)];
        energy += (double) (re * re + im * im);
    }
    return (float) energy;
}

double PitchShifter::resynthesiseUnshifted() noexcept
{
    // Only the envelope changes; the phases stay, and the running phases follow the analysis
    // (frame-centre phase: bin k's frame-start phase plus k half turns) so shifting starts in step.
    double energy = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const float g = std::exp (warpedLog[(size_t) k] - envelopeLog[(size_t) k]);
        const float re = spectrum[(size_t) (2 * k)] * g;
        const float im = spectrum[(size_t) (2 * k + 1)] * g;
        fftBuffer[(size_t) (2 * k)] = re;
        fftBuffer[(size_t) (2 * k + 1)] = im;
        energy += (double) (re * re + im * im);
        synthPhase[(size_t) k] = wrapPhase (lastPhase[(size_t) k] + ((k & 1) != 0 ? pi : 0.0f));
    }
    return energy;
}

int PitchShifter::findPeaks() noexcept
{
    // A peak is a local maximum, or with a known low pitch the bin nearest each harmonic; its
    // region runs from the lowest bin between it and the previous peak up to the lowest bin
    // before the next one.
    const int half = bins - 1;
    int count = 0;
    const float harmonicSpacing = pitchHint * (float) frameSize / (float) sampleRate;
    if (pitchHint > 40.0f && harmonicSpacing < 6.0f)
    {
        // Partials this close share their lobes' slopes and maxima wander between them: each
        // harmonic gets its own peak at the bin nearest to where it should be.
        float spacing = harmonicSpacing;
        int previous = 0;
        for (int h = 1;; ++h)
        {
            const int best = std::max (previous + 1, fastmath::roundToInt ((float) h * spacing));
            if (best >= half)
                break;
            if (magnitude[(size_t) best] > 1.0e-9f)
            {
                peaks[(size_t) count++] = best;
                // Follow the harmonics' measured frequencies, so a slightly wrong hint does not drift off.
                const float measured = trueBin[(size_t) best] / (float) h;
                if (std::abs (measured - spacing) < 0.05f * spacing)
                    spacing = measured;
            }
            previous = best;
        }
    }
    else
    {
        for (int k = 1; k < half; ++k)
            if (magnitude[(size_t) k] > magnitude[(size_t) (k - 1)]
                && magnitude[(size_t) k] >= magnitude[(size_t) (k + 1)] && magnitude[(size_t) k] > 1.0e-9f)
                peaks[(size_t) count++] = k;
    }

    regionStart[0] = 0;
    for (int i = 1; i < count; ++i)
    {
        int lowest = peaks[(size_t) (i - 1)] + 1;
        for (int k = lowest + 1; k < peaks[(size_t) i]; ++k)
            if (magnitude[(size_t) k] < magnitude[(size_t) lowest])
                lowest = k;
        regionStart[(size_t) i] = lowest;
    }
    regionStart[(size_t) count] = bins;
    return count;
}

void PitchShifter::measurePartials (int count) noexcept
{
    // Close partials' lobes overlap, so both the value a peak bin holds and its phase advance
    // (its measured frequency) mix in the neighbours. Each partial's centre value (centre-
    // referenced, so its lobe is real) is taken as its peak bin less the neighbours' lobes there,
    // in two sweeps; its frequency then from how far that cleaned value turned since the last
    // frame (a centre value turns by a quarter turn per bin and hop, whichever bin the partial
    // falls in). A peak off its own main lobe (a sidelobe, a bin between partials) is no partial
    // and gets no value.
    for (int i = 0; i < count; ++i)
    {
        const int peak = peaks[(size_t) i];
        const float at = trueBin[(size_t) peak];
        partialAt[(size_t) i] = at;
        peakRe[(size_t) i] = 0.0f;
        peakIm[(size_t) i] = 0.0f;
        partialSin[(size_t) i] = std::abs ((float) peak - at) < 1.0f ? sinPiAt (peak, at) : notAPartial;
    }

    subtractNeighbours (count, false);
    subtractNeighbours (count, true);
    updateFrequencies (count);
    storeCentres (count);
}

void PitchShifter::updateFrequencies (int count) noexcept
{
    constexpr float binsPerRadian = 2.0f / pi;
    for (int i = 0; i < count; ++i)
    {
        if (partialSin[(size_t) i] == notAPartial)
            continue;
        const int peak = peaks[(size_t) i];
        const float re = peakRe[(size_t) i], im = peakIm[(size_t) i];
        const float lastRe = lastCentreRe[(size_t) peak], lastIm = lastCentreIm[(size_t) peak];
        // This value over the last one, turned back by the peak bin's own quarter turns.
        float x = re * lastRe + im * lastIm, y = im * lastRe - re * lastIm;
        for (int q = 0; q < (peak & 3); ++q)
        {
            const float t = x;
            x = y;
            y = -t;
        }
        const float at = (float) peak + std::atan2 (y, x) * binsPerRadian;
        if (std::abs ((float) peak - at) < 1.0f)
        {
            trueBin[(size_t) peak] = at;
            partialAt[(size_t) i] = at;
            partialSin[(size_t) i] = sinPiAt (peak, at);
        }
    }
}

void PitchShifter::storeCentres (int count) noexcept
{
    // The next frame's reference: each partial's cleaned value over its region, elsewhere the bin's own.
    centreValues (spectrum.data(), lastCentreRe.data(), lastCentreIm.data(), bins);
    for (int i = 0; i < count; ++i)
        if (partialSin[(size_t) i] != notAPartial)
            for (int k = regionStart[(size_t) i]; k < regionStart[(size_t) (i + 1)]; ++k)
            {
                lastCentreRe[(size_t) k] = peakRe[(size_t) i];
                lastCentreIm[(size_t) k] = peakIm[(size_t) i];
            }
}

void PitchShifter::subtractNeighbours (int count, bool reuseLobes) noexcept
{
    // One sweep, each partial's own lobe dominating at its peak: the neighbours already swept
    // count with their new values. The lobes' values depend on the frequencies only, which the
    // sweeps leave alone, so a later sweep reuses the first one's.
    for (int i = 0; i < count; ++i)
    {
        if (partialSin[(size_t) i] == notAPartial)
            continue;
        float* lobes = neighbourLobes.data() + (size_t) i * (size_t) lobeSlots;
        int slot = 0;
        const int peak = peaks[(size_t) i];
        const float sign = (peak & 1) != 0 ? -1.0f : 1.0f;
        const auto lobeOf = [&] (int j) noexcept
        {
            if (! reuseLobes)
                lobes[slot] = lobeValue ((float) peak - partialAt[(size_t) j], -sign * partialSin[(size_t) j]);
            return lobes[slot++];
        };
        float re = spectrum[(size_t) (2 * peak)] * sign;
        float im = spectrum[(size_t) (2 * peak + 1)] * sign;
        // sin (pi (peak - at)) = -(-1)^peak sin (pi at). A peak that is no partial has no value
        // to take away.
        for (int j = i - 1; j >= 0 && peak - peaks[(size_t) j] <= lobeReach; --j)
        {
            const float v = lobeOf (j);
            re -= v * peakRe[(size_t) j];
            im -= v * peakIm[(size_t) j];
        }
        for (int j = i + 1; j < count && peaks[(size_t) j] - peak <= lobeReach; ++j)
        {
            const float v = lobeOf (j);
            re -= v * peakRe[(size_t) j];
            im -= v * peakIm[(size_t) j];
        }
        const float own = lobeOf (i);
        peakRe[(size_t) i] = re / own;
        peakIm[(size_t) i] = im / own;
    }
}

int PitchShifter::bridgeValleys (int count) noexcept
{
    // The envelope is taken over the partials' own levels, joined in a straight line: the
    // valleys between partials swing from frame to frame with their relative phases, and the
    // envelope (so every partial's level) would swing with them. Each partial stands at its
    // measured frequency with its centre value, so the line runs through the partial itself
    // wherever it falls between bins.
    // Partials 80 dB below the strongest are rounding noise (above a band limit, say): the line
    // holds its level over them rather than dive, so a smoothed envelope stays true at the edge.
    const float halfSpacing = pitchHint > 40.0f ? 0.5f * pitchHint * (float) frameSize / (float) sampleRate : 0.0f;
    float strongest = 0.0f;
    for (int i = 0; i < count; ++i)
        strongest = std::max (strongest, peakRe[(size_t) i] * peakRe[(size_t) i] + peakIm[(size_t) i] * peakIm[(size_t) i]);
    const float audible = 1.0e-8f * strongest;
    int joined = 0, k = 0;
    float previousAt = 0.0f, previousLevel = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float at = trueBin[(size_t) peaks[(size_t) i]];
        const float re = peakRe[(size_t) i], im = peakIm[(size_t) i];
        const float power = re * re + im * im;
        if (power <= audible || (joined > 0 && at <= previousAt) || outshone (i, count, halfSpacing))
            continue; // not a partial, or a weaker maximum between partials
        const float level = std::log (std::sqrt (power) + 1.0e-7f);
        const float slope = joined > 0 ? (level - previousLevel) / (at - previousAt) : 0.0f;
        for (; k < bins && (float) k < at; ++k)
            logMagnitude[(size_t) k] = joined > 0 ? previousLevel + slope * ((float) k - previousAt) : level;
        previousAt = at;
        previousLevel = level;
        ++joined;
    }
    if (joined > 0)
        std::fill (logMagnitude.begin() + k, logMagnitude.end(), previousLevel);

    // 80 dB below the frame's strongest bin is the floor: a band with nothing in it would
    // otherwise lift whatever it carries (rounding noise) by its whole depth when moved.
    const float floor = *std::max_element (logMagnitude.begin(), logMagnitude.end()) - 9.2f;
    for (auto& v : logMagnitude)
        v = std::max (v, floor);
    return joined;
}

bool PitchShifter::outshone (int i, int count, float distance) const noexcept
{
    // With a pitch, a maximum with a stronger one closer than half a harmonic spacing lies
    // between the harmonics (breath, a sidelobe) and is no part of the envelope.
    const float at = trueBin[(size_t) peaks[(size_t) i]];
    const float level = magnitude[(size_t) peaks[(size_t) i]];
    for (int j = i - 1; j >= 0 && at - trueBin[(size_t) peaks[(size_t) j]] < distance; --j)
        if (magnitude[(size_t) peaks[(size_t) j]] > level)
            return true;
    for (int j = i + 1; j < count && trueBin[(size_t) peaks[(size_t) j]] - at < distance; ++j)
        if (magnitude[(size_t) peaks[(size_t) j]] > level)
            return true;
    return false;
}

KESTRALUM_VECTOR_CLONES std::pair<double, double> PitchShifter::resynthesiseShifted (int count, bool onset) noexcept
{
    const int half = bins - 1;
    const float expectedAdvance = twoPi * (float) hop / (float) frameSize;

    // Centre-referenced spectrum (bin k's frame-start phase plus k half turns): a partial's
    // main lobe is then real, and each main-lobe peak's model can be taken out exactly.
    negateOddBins (spectrum.data(), residual.data(), bins);
    for (int i = 0; i < count; ++i)
        if (peakRe[(size_t) i] != 0.0f || peakIm[(size_t) i] != 0.0f)
            addLobe (residual.data(), bins, trueBin[(size_t) peaks[(size_t) i]], -peakRe[(size_t) i],
                     -peakIm[(size_t) i]);

    const bool warped = std::abs (formantRatio - 1.0f) >= 1.0e-4f || std::abs (character) >= 1.0e-4f;
    double inEnergy = 0.0, outEnergy = 0.0, keptEnergy = 0.0; // keptEnergy: the same move without the warp
    for (int i = 0; i < count; ++i)
    {
        const int peak = peaks[(size_t) i];
        const float from = trueBin[(size_t) peak];
        const float to = from * pitchRatio;
        // The residual moves by whole bins, the peak's own lobe to the exact new frequency; both
        // turn with the peak's phase.
        const int offset = fastmath::roundToInt (to - from);
        const int landing = peak + offset;
        const int begin = regionStart[(size_t) i], end = regionStart[(size_t) (i + 1)];
        const float re = peakRe[(size_t) i], im = peakIm[(size_t) i];
        const float amplitude = std::sqrt (re * re + im * im);
        double regionEnergy = 0.0;
        for (int k = begin; k < end; ++k)
            regionEnergy += (double) (residual[(size_t) (2 * k)] * residual[(size_t) (2 * k)]
                                      + residual[(size_t) (2 * k + 1)] * residual[(size_t) (2 * k + 1)]);
        // A Hann lobe carries 1.5 times its centre value squared, wherever it lies.
        const double energy = regionEnergy + 1.5 * (double) (amplitude * amplitude);
        inEnergy += energy;
        if (landing < 0 || landing > half)
        {
            keptEnergy += energy;
            for (int k = begin; k < end; ++k)
                synthPhase[(size_t) k] = 0.0f;
            continue;
        }

        // Whole multiples of four bins advance by whole turns; dropping them keeps the sum small.
        const float advance = expectedAdvance * (to - 4.0f * std::floor (to * 0.25f));
        const float analysisPhase = lastPhase[(size_t) peak] + ((peak & 1) != 0 ? pi : 0.0f);
        const float centrePhase = onset ? wrapPhase (analysisPhase) : wrapPhase (synthPhase[(size_t) peak] + advance);
        const float rotation = centrePhase - analysisPhase;
        const float fromLevel = valueAt (envelopeLog, from);
        const float g = std::exp (valueAt (warpedLog, to) - fromLevel);
        const float c = g * std::cos (rotation), s = g * std::sin (rotation);

        // Bins moved past either end of the spectrum are lost; the energy match makes up for them.
        const int first = std::max (begin, -offset), last = std::min (end, bins - offset);
        for (int k = first; k < last; ++k)
        {
            const float x = residual[(size_t) (2 * k)];
            const float y = residual[(size_t) (2 * k + 1)];
            const int t = k + offset;
            fftBuffer[(size_t) (2 * t)] += x * c - y * s;
            fftBuffer[(size_t) (2 * t + 1)] += x * s + y * c;
        }
        // The partial's measured value is cleared of its neighbours, so its phase is not quite the
        // bin's: the lobe is set to centrePhase itself.
        if (amplitude > 0.0f)
            addLobe (fftBuffer.data(), bins, to, g * amplitude * std::cos (centrePhase),
                     g * amplitude * std::sin (centrePhase));
        outEnergy += energy * (double) (g * g);
        const float kept = warped ? std::exp (valueAt (envelopeLog, to) - fromLevel) : g;
        keptEnergy += energy * (double) (kept * kept);

        for (int k = begin; k < end; ++k)
            synthPhase[(size_t) k] = centrePhase;
    }

    negateOddBinsInPlace (fftBuffer.data(), bins);
    // The warp's change of level is always made up for. The move along the envelope is kept up to
    // a semitone, so a small correction leaves every partial at its envelope's level; from three
    // semitones on it is made up for too, since the envelope also carries the source's slope and
    // a large shift along it would make the voice several dB quieter or louder.
    const auto madeUp = (double) shiftDistance (pitchRatio);
    const double target = keptEnergy > 1.0e-12 ? keptEnergy * std::pow (inEnergy / keptEnergy, madeUp) : inEnergy;
    return { target, outEnergy };
}

} // namespace kestralum
