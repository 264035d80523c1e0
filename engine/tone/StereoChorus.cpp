/*
 * Runs one chorus over two channels that share a single modulating sine. prepare sizes each
 * channel's delay line for the longest reachable delay and the scratch arrays for the largest
 * block, then sets the smoothers to the current settings. The setters only move smoother targets
 * through update, except the centre delay, which is read directly. process fills delayTimes with
 * one delay per sample and copies the dry input. processChannel then replaces each channel with
 * its delayed, fed-back signal, and process scales wet and dry and adds them. Until prepare has
 * run, the scratch arrays are empty and process does nothing.
 */
#include "engine/tone/StereoChorus.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

StereoChorus::StereoChorus()
{
    // As the framework's mixer starts: all wet until the first update.
    dryVolume.setTargetValue (0.0f);
    wetVolume.setTargetValue (1.0f);
}

void StereoChorus::prepare (double newSampleRate, int maximumBlock)
{
    sampleRate = newSampleRate;
    // Longest delay the sine can reach, in samples: at 48 kHz, (20 × 1 × 0.5 + 100) ms is 110 ms,
    // so 5280 samples, and totalSize becomes one more, 5281.
    const auto maxPossibleDelay = std::ceil ((maximumDelayModulation * maxDepth * oscVolumeMultiplier + maxCentreDelayMs)
                                             * sampleRate / 1000.0);
    totalSize = std::max (4, (int) maxPossibleDelay + 1);
    for (auto& channel : line)
        channel.assign ((size_t) totalSize, 0.0f);

    oscSampleRate = (float) sampleRate;
    // At least one sample; process handles only the first maximumBlock samples of a longer block
    // and leaves the rest as they were.
    const auto block = (size_t) std::max (1, maximumBlock);
    delayTimes.assign (block, 0.0f);
    for (auto& channel : dry)
        channel.assign (block, 0.0f);

    // update runs first so that reset's smoother reset lands every level on its new target at
    // once, instead of gliding from the previous values.
    update();
    reset();
}

void StereoChorus::reset() noexcept
{
    lastOutput[0] = lastOutput[1] = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        std::fill (line[c].begin(), line[c].end(), 0.0f);
        writePosition[c] = readPosition[c] = 0;
    }
    oscPhase = 0.0f;
    resetSmoothing();
}

void StereoChorus::resetSmoothing() noexcept
{
    frequency.reset ((double) oscSampleRate, 0.05);
    dryVolume.reset (sampleRate, 0.05);
    wetVolume.reset (sampleRate, 0.05);
    oscVolume.reset (sampleRate, 0.05);
    for (auto& volume : feedbackVolume)
        volume.reset (sampleRate, 0.05);
}

void StereoChorus::setRate (float hz) noexcept
{
    rate = hz;
    update();
}

void StereoChorus::setDepth (float newDepth) noexcept
{
    depth = newDepth;
    update();
}

void StereoChorus::setCentreDelay (float milliseconds) noexcept
{
    // Clamped to 1..100 ms and used directly by the next process, with no smoothing.
    centreDelay = juce::jlimit (1.0f, maxCentreDelayMs, milliseconds);
}

void StereoChorus::setFeedback (float newFeedback) noexcept
{
    feedback = newFeedback;
    update();
}

void StereoChorus::setMix (float newMix) noexcept
{
    mix = newMix;
    update();
}

void StereoChorus::update() noexcept
{
    frequency.setTargetValue (rate);
    oscVolume.setTargetValue (depth * oscVolumeMultiplier);
    // The mix is clamped to 0..1 and split linearly: 0.3 gives dry 0.7 and wet 0.3.
    const float wet = juce::jlimit (0.0f, 1.0f, mix);
    dryVolume.setTargetValue (1.0f - wet);
    wetVolume.setTargetValue (wet);
    for (auto& volume : feedbackVolume)
        volume.setTargetValue (feedback);
}

void StereoChorus::process (float* left, float* right, int numSamples) noexcept
{
    const int n = std::min (numSamples, (int) delayTimes.size());
    if (n <= 0)
        return;

    // The sine, advanced in float exactly as the framework's oscillator advances it.
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr float pi = juce::MathConstants<float>::pi;
    const float baseIncrement = twoPi / oscSampleRate;
    float* times = delayTimes.data();
    const bool gliding = frequency.isSmoothing();
    // While the rate is steady, one increment serves the whole block; while it glides, each sample
    // takes the next smoothed rate.
    const float steadyIncrement = gliding ? 0.0f : baseIncrement * frequency.getNextValue();
    for (int i = 0; i < n; ++i)
    {
        const float increment = gliding ? baseIncrement * frequency.getNextValue() : steadyIncrement;
        const float last = oscPhase;
        float next = last + increment;
        while (next >= twoPi)
            next -= twoPi;
        oscPhase = next;
        // Each sample uses the phase from before its step, shifted by π, so the value swings
        // between -1 and 1 and starts near zero after a reset.
        times[i] = 0.0f + std::sin (last - pi);
    }

    if (oscVolume.isSmoothing())
        for (int i = 0; i < n; ++i)
            times[i] *= oscVolume.getNextValue();
    else
    {
        const float volume = oscVolume.getTargetValue();
        for (int i = 0; i < n; ++i)
            times[i] *= volume;
    }

    for (int i = 0; i < n; ++i)
    {
        // Delay in milliseconds, never under 1: with depth 0.25 the sine's amplitude is 0.125, so
        // 20 × 0.125 = 2.5 ms around the default 7 ms centre gives 4.5 to 9.5 ms, which is 216 to
        // 456 samples at 48 kHz.
        const auto lfo = std::max (1.0f, maximumDelayModulation * times[i] + centreDelay);
        times[i] = static_cast<float> (lfo * sampleRate / 1000.0);
    }

    // The dry input is saved first because processChannel overwrites the buffers in place.
    std::copy (left, left + n, dry[0].data());
    std::copy (right, right + n, dry[1].data());
    // Both channels read the same delay times, so their modulation is in phase.
    processChannel (0, left, times, n);
    processChannel (1, right, times, n);

    // Wet and dry each scaled (per sample while a level glides), then summed.
    if (wetVolume.isSmoothing())
        for (int i = 0; i < n; ++i)
        {
            const float scaler = wetVolume.getNextValue();
            left[i] *= scaler;
            right[i] *= scaler;
        }
    else
    {
        const float scaler = wetVolume.getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            left[i] *= scaler;
            right[i] *= scaler;
        }
    }
    float* dryLeft = dry[0].data();
    float* dryRight = dry[1].data();
    if (dryVolume.isSmoothing())
        for (int i = 0; i < n; ++i)
        {
            const float scaler = dryVolume.getNextValue();
            dryLeft[i] *= scaler;
            dryRight[i] *= scaler;
        }
    else
    {
        const float scaler = dryVolume.getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            dryLeft[i] *= scaler;
            dryRight[i] *= scaler;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        left[i] += dryLeft[i];
        right[i] += dryRight[i];
    }
}

void StereoChorus::processChannel (int channel, float* samples, const float* times, int n) noexcept
{
    float* buffer = line[channel].data();
    int write = writePosition[channel];
    int read = readPosition[channel];
    float previous = lastOutput[channel];
    auto& volume = feedbackVolume[channel];
    const auto upperLimit = (float) (totalSize - 1);

    for (int i = 0; i < n; ++i)
    {
        // The input minus the previous output times the feedback level goes in; the write position
        // steps backwards, so older samples sit at higher indices.
        buffer[write] = samples[i] - previous;
        write = write == 0 ? totalSize - 1 : write - 1;

        // Clamped to the line, so after one wrap both taps stay inside it.
        delay = juce::jlimit (0.0f, upperLimit, times[i]);
        delayWhole = (int) delay; // delay >= 0, so this is its floor
        delayFraction = delay - (float) delayWhole;

        // read moves in step with write and lands on the newest sample, so adding delayWhole
        // reaches that many samples back, and index2 is one sample older; a delay of 2.25 mixes
        // the samples 2 and 3 back as 0.75 and 0.25.
        int index1 = read + delayWhole;
        int index2 = index1 + 1;
        if (index2 >= totalSize)
        {
            // Both stay below twice the size, so one subtraction is the remainder.
            index1 = index1 >= totalSize ? index1 - totalSize : index1;
            index2 -= totalSize;
        }
        const float value1 = buffer[index1];
        const float value2 = buffer[index2];
        const float output = value1 + delayFraction * (value2 - value1);
        read = read == 0 ? totalSize - 1 : read - 1;

        samples[i] = output;
        // The feedback is the wet output before the mix, scaled by this channel's own smoother.
        previous = output * volume.getNextValue();
    }

    // Positions and the last output carry over to the next block.
    writePosition[channel] = write;
    readPosition[channel] = read;
    lastOutput[channel] = previous;
}

} // namespace kestralum
