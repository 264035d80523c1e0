#include "engine/PitchShifter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

float wrapPhase (float x) noexcept
{
    float y = std::fmod (x + pi, twoPi);
    if (y < 0.0f)
        y += twoPi;
    return y - pi;
}

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() = default;

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    order = 10 + (sampleRate > 64000.0 ? 1 : 0);
    frameSize = 1 << order;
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
    for (auto* v : { &lastPhase, &synthPhase, &magnitude, &trueBin, &logMagnitude, &envelopeLog, &warpedLog,
                     &shiftedMagnitude, &shiftedBin })
        v->assign ((size_t) bins, 0.0f);

    reset();
}

void PitchShifter::reset() noexcept
{
    for (auto* v : { &inFifo, &outFifo, &accum, &lastPhase, &synthPhase })
        std::fill (v->begin(), v->end(), 0.0f);
    fifoPos = frameSize - hop;
}

void PitchShifter::setParameters (float newPitchRatio, float newFormantRatio, float newCharacter,
                                  float pitchHintHz) noexcept
{
    // A non-finite setting would index the spectrum out of range; it counts as neutral.
    pitchRatio = std::isfinite (newPitchRatio) ? std::clamp (newPitchRatio, 0.25f, 4.0f) : 1.0f;
    formantRatio = std::isfinite (newFormantRatio) ? std::clamp (newFormantRatio, 0.5f, 2.0f) : 1.0f;
    character = std::isfinite (newCharacter) ? std::clamp (newCharacter, -1.0f, 1.0f) : 0.0f;
    pitchHint = pitchHintHz;
}

void PitchShifter::process (const float* input, float* output, int numSamples) noexcept
{
    if (fft == nullptr)
    {
        std::fill (output, output + std::max (0, numSamples), 0.0f);
        return;
    }

    const int outputStart = frameSize - hop;
    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample would leave arbitrary phases behind that no later frame forgets.
        const float x = input[i];
        inFifo[(size_t) fifoPos] = std::isfinite (x) ? x : 0.0f;
        output[i] = outFifo[(size_t) (fifoPos - outputStart)];
        if (++fifoPos == frameSize)
        {
            fifoPos = outputStart;
            processFrame();
        }
    }
}

void PitchShifter::processFrame() noexcept
{
    const int n = frameSize;
    const int half = n / 2;
    const float expectedAdvance = twoPi * (float) hop / (float) n;
    const float binsPerRadian = (float) n / (twoPi * (float) hop);

    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (int i = 0; i < n; ++i)
        fftBuffer[(size_t) i] = window[(size_t) i] * inFifo[(size_t) i];
    fft->performRealOnlyForwardTransform (fftBuffer.data(), true);

    // Analysis: magnitude and the true frequency of each bin from its phase advance over one hop.
    for (int k = 0; k <= half; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)];
        const float im = fftBuffer[(size_t) (2 * k + 1)];
        magnitude[(size_t) k] = std::sqrt (re * re + im * im);
        float phase = std::atan2 (im, re);
        // The phases carry over to later frames: one non-finite frame must not silence them for good.
        if (! std::isfinite (phase))
            phase = 0.0f;
        // The hop is a quarter frame, so bin k's expected advance is k quarter turns: only k mod 4 matters.
        const float expected = (float) (k & 3) * expectedAdvance;
        trueBin[(size_t) k] = (float) k + wrapPhase (phase - lastPhase[(size_t) k] - expected) * binsPerRadian;
        lastPhase[(size_t) k] = phase;
        logMagnitude[(size_t) k] = std::log (magnitude[(size_t) k] + 1.0e-7f);
    }

    envelope.compute (logMagnitude.data(), envelopeLog.data(), pitchHint);
    envelope.warp (envelopeLog.data(), warpedLog.data(), formantRatio, character);

    // Move the flattened residual's bins; the strongest contributor to a bin decides its frequency.
    std::fill (shiftedMagnitude.begin(), shiftedMagnitude.end(), 0.0f);
    std::fill (shiftedBin.begin(), shiftedBin.end(), 0.0f);
    const bool unshifted = std::abs (pitchRatio - 1.0f) < 1.0e-4f;
    for (int k = 0; k <= half; ++k)
    {
        const float r = std::exp (-envelopeLog[(size_t) k]) * magnitude[(size_t) k];
        if (unshifted)
        {
            shiftedMagnitude[(size_t) k] = r;
            shiftedBin[(size_t) k] = trueBin[(size_t) k];
            continue;
        }
        const long j = std::lround ((float) k * pitchRatio);
        if (j < 0 || j > half)
            continue;
        if (r > shiftedMagnitude[(size_t) j])
            shiftedBin[(size_t) j] = trueBin[(size_t) k] * pitchRatio;
        shiftedMagnitude[(size_t) j] += r;
    }

    double inEnergy = 0.0, outEnergy = 0.0;
    for (int k = 0; k <= half; ++k)
    {
        shiftedMagnitude[(size_t) k] *= std::exp (warpedLog[(size_t) k]);
        inEnergy += (double) magnitude[(size_t) k] * magnitude[(size_t) k];
        outEnergy += (double) shiftedMagnitude[(size_t) k] * shiftedMagnitude[(size_t) k];
    }

    const bool neutral = unshifted && std::abs (formantRatio - 1.0f) < 1.0e-4f && std::abs (character) < 1.0e-4f;
    const float gain = (neutral || outEnergy < 1.0e-12)
                           ? 1.0f
                           : (float) std::clamp (std::sqrt (inEnergy / outEnergy), 0.125, 2.0);

    // Resynthesis. While unshifted the running phases follow the analysis, so shifting starts in step.
    for (int k = 0; k <= half; ++k)
    {
        if (unshifted)
            synthPhase[(size_t) k] = lastPhase[(size_t) k];
        else
        {
            // Whole multiples of four bins advance by whole turns; dropping them keeps the sum small.
            const float b = shiftedBin[(size_t) k];
            const float advance = expectedAdvance * (b - 4.0f * std::floor (b * 0.25f));
            synthPhase[(size_t) k] = wrapPhase (synthPhase[(size_t) k] + advance);
        }

        const float m = gain * shiftedMagnitude[(size_t) k];
        const float phase = synthPhase[(size_t) k];
        fftBuffer[(size_t) (2 * k)] = std::cos (phase) * m;
        fftBuffer[(size_t) (2 * k + 1)] = (k == 0 || k == half) ? 0.0f : std::sin (phase) * m;
    }
    std::fill (fftBuffer.begin() + 2 * (half + 1), fftBuffer.end(), 0.0f);
    fft->performRealOnlyInverseTransform (fftBuffer.data());

    // 2/3 restores unity gain for Hann analysis and synthesis windows at four-fold overlap.
    constexpr float overlapGain = 0.6666667f;
    for (int i = 0; i < n; ++i)
    {
        const float y = fftBuffer[(size_t) i];
        if (std::isfinite (y))
            accum[(size_t) i] += y * window[(size_t) i] * overlapGain;
    }

    std::copy (accum.begin(), accum.begin() + hop, outFifo.begin());
    std::copy (accum.begin() + hop, accum.begin() + hop + n, accum.begin());
    std::fill (accum.begin() + n, accum.end(), 0.0f);
    std::copy (inFifo.begin() + hop, inFifo.end(), inFifo.begin());
}

} // namespace kestralum
