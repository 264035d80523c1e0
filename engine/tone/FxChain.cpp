/*
 * Runs a stereo effects chain in chunks of at most 64 samples. Each chunk is cleaned of unusable
 * samples, saved as dry, passed through EQ, drive, filter, chorus, delay and reverb, and finally
 * blended with the dry copy. Every effect goes through runSlot, which copies the chunk into the
 * shared wet buffers, runs the effect there and crossfades its result in or out per sample. An
 * effect's state is reset when it comes back from idle. prepare must come first, since it sizes
 * the delay lines and derives every rate-dependent coefficient.
 */
#include "engine/tone/FxChain.h"

#include "engine/common/AudioMath.h"
#include "engine/common/FastTanh.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr float redesignThresholdDb = 0.01f;
// Stored as the last designed gain so that the next applyEq redesigns, for any gain not within
// 0.01 dB of it.
constexpr float forceRedesign = 1000.0f;
constexpr float maxTrackedPower = 1.0e30f;
constexpr double maxReverbRate = 768000.0;

float unit (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

void fixFinite (float& value, float fallback) noexcept
{
    if (! std::isfinite (value))
        value = fallback;
}
} // namespace

void FxChain::prepare (double newSampleRate)
{
    // A zero, negative or non-finite rate falls back to 44.1 kHz, so every coefficient below stays
    // finite.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxChunk, 2 };

    filter.prepare (spec);
    filter.reset();
    filter.setCutoffFrequency (clampedCutoff());

    chorus.prepare (sampleRate, maxChunk);
    chorus.setCentreDelay (8.0f);
    chorus.setFeedback (0.15f);

    // Set first, so that its level smoothing starts at these values rather than the reverb's own defaults.
    reverb.setParameters (reverbParameters());
    // The reverb sizes its lines in int arithmetic (as the framework does) that overflows above about
    // 1.3 MHz; above 768 kHz it is tuned as if it ran at 768 kHz (its room sounds smaller there).
    reverb.prepare (std::min (sampleRate, maxReverbRate));

    // 2.1 seconds plus four guard samples, about 92614 samples at 44.1 kHz.
    const auto lineLength = (size_t) std::ceil (2.1 * sampleRate) + 4;
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    // The lines were just filled with zeros, so the reset below may skip clearing them again.
    delayLinesClear = true;

    // Pole of the drive's DC blocker, for a corner near 20 Hz: about 0.9972 at 44.1 kHz.
    dcCoeff = (float) std::exp (-twoPi * 20.0 / sampleRate);
    lastLow = lastMid = lastHigh = forceRedesign;
    // Slot gain moves by this per sample, so a full fade spans 661.5 samples at 44.1 kHz.
    fadeStep = (float) (1.0 / (0.015 * sampleRate));
    powerCoeff = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));
    feedbackCoeff = (float) (1.0 - std::exp (-twoPi * 5500.0 / sampleRate));
    delayGlideCoeff = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));

    // reset sets each slot gain straight to its switch state, so a freshly prepared chain does not
    // fade in.
    reset();
}

void FxChain::reset() noexcept
{
    filter.reset();
    chorus.reset();
    reverb.reset();

    dcBlockers = {};
    inputPower = outputPower = 0.0f;

    clearDelayLines();
    feedbackLeft = feedbackRight = 0.0f;
    writeIndex = 0;
    // The delay starts at its target time rather than gliding from an old one.
    currentDelay = delaySamples (settings.delayTime);

    for (auto* bank : { &lowShelf, &midPeak, &highShelf })
        for (auto& f : *bank)
            f.reset();

    cutoffGlide = clampedCutoff();
    mixLevel = unit (settings.fxMix);

    const bool on[numSlots] = { settings.driveOn,  settings.filterOn, settings.chorusOn,
                                settings.delayOn,  settings.reverbOn, settings.eqOn };
    for (int k = 0; k < numSlots; ++k)
    {
        slotGain[(size_t) k] = on[k] ? 1.0f : 0.0f;
        slotIdle[(size_t) k] = ! on[k];
    }
}

void FxChain::setSettings (const FxSettings& newSettings) noexcept
{
    // Each non-finite field takes its value from a fresh FxSettings. Ranges are not checked here
    // but where each value is used.
    const FxSettings defaults;
    settings = newSettings;
    fixFinite (settings.drive, defaults.drive);
    fixFinite (settings.warmth, defaults.warmth);
    fixFinite (settings.driveMix, defaults.driveMix);
    fixFinite (settings.cutoff, defaults.cutoff);
    fixFinite (settings.resonance, defaults.resonance);
    fixFinite (settings.chorusRate, defaults.chorusRate);
    fixFinite (settings.chorusDepth, defaults.chorusDepth);
    fixFinite (settings.chorusMix, defaults.chorusMix);
    fixFinite (settings.delayTime, defaults.delayTime);
    fixFinite (settings.feedback, defaults.feedback);
    fixFinite (settings.delayMix, defaults.delayMix);
    fixFinite (settings.reverbSize, defaults.reverbSize);
    fixFinite (settings.damping, defaults.damping);
    fixFinite (settings.reverbMix, defaults.reverbMix);
    fixFinite (settings.eqLow, defaults.eqLow);
    fixFinite (settings.eqMid, defaults.eqMid);
    fixFinite (settings.eqHigh, defaults.eqHigh);
    fixFinite (settings.fxMix, defaults.fxMix);
}

void FxChain::process (float* left, float* right, int numSamples) noexcept
{
    // Example: 150 samples run as chunks of 64, 64 and 22.
    for (int start = 0; start < numSamples; start += maxChunk)
        processChunk (left + start, right + start, std::min (maxChunk, numSamples - start));
}

void FxChain::processChunk (float* left, float* right, int n) noexcept
{
    // A zero or negative length does nothing.
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        // A non-finite or overflowing sample would poison the delay line and the reverb for good.
        left[i] = usableOrZero (left[i]);
        right[i] = usableOrZero (right[i]);
        dryLeft[i] = left[i];
        dryRight[i] = right[i];
    }

    processEq (left, right, n);
    processDrive (left, right, n);
    processFilter (left, right, n);
    processChorus (left, right, n);
    processDelay (left, right, n);
    processReverb (left, right, n);

    // mixLevel is the blend reached at the end of the previous chunk; this chunk ramps from it to
    // the new target.
    const float start = mixLevel;
    const float target = unit (settings.fxMix);
    if (start == 0.0f && target == 0.0f)
    {
        std::copy (dryLeft, dryLeft + n, left);
        std::copy (dryRight, dryRight + n, right);
    }
    else if (! (start == 1.0f && target == 1.0f))
    {
        // The ramp reaches the target on the last sample: start 0 and target 1 over 64 samples
        // give 1/64 on the first sample. When both ends are 1, the wet signal is left as it is.
        for (int i = 0; i < n; ++i)
        {
            const float level = start + (target - start) * (float) (i + 1) / (float) n;
            left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * level;
            right[i] = dryRight[i] + (right[i] - dryRight[i]) * level;
        }
    }
    mixLevel = target;
}

void FxChain::clearDelayLines() noexcept
{
    // Two seconds of stereo: not cleared again while nothing has been written since.
    if (delayLinesClear)
        return;
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    delayLinesClear = true;
}

float FxChain::delaySamples (float ms) const noexcept
{
    // The last four samples stay out of reach. A line shorter than five samples still allows a
    // delay of one sample.
    const double maximum = std::max (1.0, (double) delayLeft.size() - 4.0);
    // NaN would pass through std::clamp, so it is mapped to one sample here; infinities clamp to
    // the ends.
    if (std::isnan (ms))
        return 1.0f;
    // Example: 350 ms at 48 kHz is 16800 samples.
    return (float) std::clamp ((double) ms * 0.001 * sampleRate, 1.0, maximum);
}

float FxChain::syncedDelayMs (double bpm, float beats) noexcept
{
    const double tempo = std::isfinite (bpm) ? bpm : 120.0;
    // Example: 120 bpm and half a beat give 250 ms. Tempos below 20 count as 20, so one beat lasts
    // at most 3000 ms.
    return (float) (60000.0 / std::max (tempo, 20.0) * (double) beats);
}

//==============================================================================
bool FxChain::beginSlot (int slot, bool on, const float* left, const float* right, int n) noexcept
{
    const auto k = (size_t) slot;
    // Switched off and fully faded out: the effect is skipped and marked idle, and its state is
    // left untouched until it is reset.
    if (! on && slotGain[k] <= 0.0f)
    {
        slotIdle[k] = true;
        return false;
    }
    // On returning from idle, the effect's old state is cleared before it runs, so a stale tail or
    // filter memory does not sound again.
    if (slotIdle[k])
    {
        resetSlot (slot);
        slotIdle[k] = false;
    }
    // The effect works on the wet copy, so during a fade both its input and its output are at
    // hand.
    std::copy (left, left + n, wetLeft);
    std::copy (right, right + n, wetRight);
    return true;
}

void FxChain::endSlot (int slot, bool on, float* left, float* right, int n) noexcept
{
    auto& gain = slotGain[(size_t) slot];
    if (on && gain >= 1.0f)
    {
        // Fully in: the effect's output is the signal.
        std::copy (wetLeft, wetLeft + n, left);
        std::copy (wetRight, wetRight + n, right);
        return;
    }
    // While fading, gain moves by fadeStep per sample towards 1 or 0 and crossfades input with
    // effect output. Once an off slot reaches 0, the next beginSlot skips it.
    for (int i = 0; i < n; ++i)
    {
        gain = on ? std::min (gain + fadeStep, 1.0f) : std::max (gain - fadeStep, 0.0f);
        left[i] += (wetLeft[i] - left[i]) * gain;
        right[i] += (wetRight[i] - right[i]) * gain;
    }
}

void FxChain::resetSlot (int slot) noexcept
{
    switch (slot)
    {
        case driveSlot:
            dcBlockers = {};
            inputPower = outputPower = 0.0f;
            break;
        case filterSlot:
            filter.reset();
            cutoffGlide = clampedCutoff();
            break;
        case chorusSlot:
            chorus.reset();
            break;
        case delaySlot:
            clearDelayLines();
            feedbackLeft = feedbackRight = 0.0f;
            writeIndex = 0;
            currentDelay = delaySamples (settings.delayTime);
            break;
        case reverbSlot:
            reverb.reset();
            break;
        case eqSlot:
            for (auto* bank : { &lowShelf, &midPeak, &highShelf })
                for (auto& f : *bank)
                    f.reset();
            break;
        default:
            break;
    }
}

//==============================================================================
void FxChain::processEq (float* left, float* right, int n) noexcept
{
    runSlot (eqSlot, settings.eqOn, left, right, n, [this, n] { applyEq (n); });
}

void FxChain::processDrive (float* left, float* right, int n) noexcept
{
    runSlot (driveSlot, settings.driveOn, left, right, n, [this, n] { applyDrive (n); });
}

void FxChain::processFilter (float* left, float* right, int n) noexcept
{
    runSlot (filterSlot, settings.filterOn, left, right, n, [this, n] { applyFilter (n); });
}

void FxChain::processChorus (float* left, float* right, int n) noexcept
{
    runSlot (chorusSlot, settings.chorusOn, left, right, n, [this, n] {
        // Rate, depth and mix are pushed to the chorus every chunk, clamped to these ranges.
        chorus.setRate (std::clamp (settings.chorusRate, 0.01f, 10.0f));
        chorus.setDepth (unit (settings.chorusDepth));
        chorus.setMix (unit (settings.chorusMix));
        chorus.process (wetLeft, wetRight, n);
    });
}

void FxChain::processDelay (float* left, float* right, int n) noexcept
{
    runSlot (delaySlot, settings.delayOn, left, right, n, [this, n] { applyDelay (n); });
}

void FxChain::processReverb (float* left, float* right, int n) noexcept
{
    runSlot (reverbSlot, settings.reverbOn, left, right, n, [this, n] {
        reverb.setParameters (reverbParameters());
        reverb.process (wetLeft, wetRight, n);
    });
}

RoomReverb::Parameters FxChain::reverbParameters() const noexcept
{
    // The reverb scales these by 3 (wet) and 2 (dry); the presets' sound rests on that.
    const float mix = unit (settings.reverbMix);
    RoomReverb::Parameters parameters;
    parameters.roomSize = unit (settings.reverbSize);
    parameters.damping = unit (settings.damping);
    // Example: reverbMix 0.25 gives wet 0.15 and dry 0.875, which the reverb turns into gains of
    // 0.45 and 1.75.
    parameters.wetLevel = mix * 0.6f;
    parameters.dryLevel = 1.0f - mix * 0.5f;
    // A width of 1 keeps each side's reverb in its own channel, with nothing crossed over.
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}

//==============================================================================
void FxChain::applyEq (int n) noexcept
{
    // One design serves both channels. It is redone only when a gain moves by more than the
    // threshold.
    if (std::abs (settings.eqLow - lastLow) > redesignThresholdDb)
    {
        designLowShelf (lowShelf[0].coefficients, sampleRate, 120.0, settings.eqLow);
        lowShelf[1].coefficients = lowShelf[0].coefficients;
        lastLow = settings.eqLow;
    }
    if (std::abs (settings.eqMid - lastMid) > redesignThresholdDb)
    {
        designPeak (midPeak[0].coefficients, sampleRate, 1500.0, 0.8, settings.eqMid);
        midPeak[1].coefficients = midPeak[0].coefficients;
        lastMid = settings.eqMid;
    }
    if (std::abs (settings.eqHigh - lastHigh) > redesignThresholdDb)
    {
        designHighShelf (highShelf[0].coefficients, sampleRate, 7000.0, settings.eqHigh);
        highShelf[1].coefficients = highShelf[0].coefficients;
        lastHigh = settings.eqHigh;
    }

    for (int i = 0; i < n; ++i)
    {
        // Per channel: low shelf, then mid peak, then high shelf, each with its own state.
        wetLeft[i] = highShelf[0].process (midPeak[0].process (lowShelf[0].process (wetLeft[i])));
        wetRight[i] = highShelf[1].process (midPeak[1].process (lowShelf[1].process (wetRight[i])));
    }
}

void FxChain::applyDrive (int n) noexcept
{
    // drive in dB as a linear gain: 6 dB gives about 2.0.
    const float g = std::pow (10.0f, settings.drive / 20.0f);
    const float bias = unit (settings.warmth) * 0.35f;
    // Subtracting tanh of the bias makes a silent input come out as zero before the DC blocker.
    const float biasOffset = std::tanh (bias);
    const float mix = unit (settings.driveMix);

    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { wetLeft[i], wetRight[i] };
        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            // "warmth" moves the operating point; the DC blocker removes the offset it leaves.
            const float shaped = fastTanh (g * x[c] + bias) - biasOffset;
            auto& dc = dcBlockers[(size_t) c];
            // One-pole DC blocker: y = x - previous x + dcCoeff * previous y, per channel.
            y[c] = shaped - dc.previousInput + dcCoeff * dc.previousOutput;
            dc.previousInput = shaped;
            dc.previousOutput = y[c];
        }

        // The makeup gain holds the driven signal's power at the input's.
        inputPower += (x[0] * x[0] + x[1] * x[1] - inputPower) * powerCoeff;
        outputPower += (y[0] * y[0] + y[1] * y[1] - outputPower) * powerCoeff;
        // Trackers that overflowed start again rather than stay at inf or NaN.
        if (! (inputPower <= maxTrackedPower && outputPower <= maxTrackedPower))
            inputPower = outputPower = 0.0f;
        // Makeup is the ratio of the smoothed RMS levels, held between 0.02 and 1.5. The small
        // offsets avoid dividing by zero and give 1 when both are silent.
        const float makeup = std::clamp (std::sqrt ((inputPower + 1.0e-10f) / (outputPower + 1.0e-10f)), 0.02f, 1.5f);

        wetLeft[i] = x[0] + (makeup * y[0] - x[0]) * mix;
        wetRight[i] = x[1] + (makeup * y[1] - x[1]) * mix;
    }
}

float FxChain::clampedCutoff() const noexcept
{
    // Also the glide's starting point: at or below 40 kHz the raw maximum lies above Nyquist.
    return std::clamp (settings.cutoff, 20.0f, (float) (0.45 * sampleRate));
}

void FxChain::applyFilter (int n) noexcept
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    // Any filterType other than 1 or 2 gives low-pass.
    filter.setType (settings.filterType == 2   ? Type::highpass
                    : settings.filterType == 1 ? Type::bandpass
                                               : Type::lowpass);

    // A glide in the log domain with a 10 ms time constant.
    const float target = clampedCutoff();
    // Each chunk closes part of the log distance: at 48 kHz and 64 samples the exponent is about
    // 0.875, so a cutoff twice the target moves to about 1.83 times it.
    cutoffGlide = target * std::pow (cutoffGlide / target, (float) std::exp (-n / (0.01 * sampleRate)));

    const float r = unit (settings.resonance);
    // Resonance 0..1 maps to Q 0.6..6.6 along a square, rising fastest near the top.
    const float q = 0.6f + 6.0f * r * r;
    filter.setCutoffFrequency (cutoffGlide);
    filter.setResonance (q);
    // Output is divided by the square root of any Q above 1 to offset the resonant peak: Q 4
    // halves the level.
    const float scale = 1.0f / std::sqrt (std::max (q, 1.0f));

    for (int i = 0; i < n; ++i)
    {
        wetLeft[i] = filter.processSample (0, wetLeft[i]) * scale;
        wetRight[i] = filter.processSample (1, wetRight[i]) * scale;
    }
    filter.snapToZero();
}

void FxChain::applyDelay (int n) noexcept
{
    const int length = (int) delayLeft.size();
    // Before prepare the lines are empty; the effect then leaves the wet copy unchanged.
    if (length < 8)
        return;

    // From here the lines hold signal, so the next clearDelayLines must really fill them.
    delayLinesClear = false;
    const float target = delaySamples (settings.delayTime);
    const float fb = std::clamp (settings.feedback, 0.0f, 0.95f);
    const float mix = unit (settings.delayMix);

    for (int i = 0; i < n; ++i)
    {
        currentDelay += (target - currentDelay) * delayGlideCoeff; // 50 ms glide

        // Example: writeIndex 10, delay 15.25 and length 100 give a read position of 94.75, so
        // index0 is 94, index1 is 95 and fraction is 0.75.
        double readPosition = (double) writeIndex - (double) currentDelay;
        if (readPosition < 0.0)
            readPosition += length;
        const int index0 = std::clamp ((int) readPosition, 0, length - 1);
        const int index1 = index0 + 1 < length ? index0 + 1 : 0;
        const float fraction = (float) std::clamp (readPosition - index0, 0.0, 1.0);

        const auto read = [&] (const std::vector<float>& line)
        {
            const float a = line[(size_t) index0];
            return a + (line[(size_t) index1] - a) * fraction;
        };
        const float yLeft = read (delayLeft);
        const float yRight = read (delayRight);

        // Low-passed feedback; the tanh keeps long feedback bounded.
        feedbackLeft += (yLeft - feedbackLeft) * feedbackCoeff;
        feedbackRight += (yRight - feedbackRight) * feedbackCoeff;
        // The write comes after the read, so a one-sample delay reads the previous write.
        delayLeft[(size_t) writeIndex] = fastTanh (fb * feedbackLeft + wetLeft[i]);
        delayRight[(size_t) writeIndex] = fastTanh (fb * feedbackRight + wetRight[i]);
        if (++writeIndex >= length)
            writeIndex = 0;

        // Echoes are added on top of the input rather than crossfaded with it.
        wetLeft[i] += yLeft * mix;
        wetRight[i] += yRight * mix;
    }
}

} // namespace kestralum
