/*
 * Reverberates the mono sum of a stereo pair through eight parallel damped feedback combs and four
 * series all-passes per channel. The result is mixed back with smoothed dry and wet gains. prepare
 * scales line lengths to the sample rate, and setParameters sets smoothing targets. process splits
 * audio into chunks that draw smoothed values per sample, then run every line across the chunk;
 * each line keeps its write index and filter state between calls.
 */
#include "engine/tone/RoomReverb.h"

#include <algorithm>

namespace kestralum
{
namespace
{
// The framework's guard against denormals: it also rounds small values to a grid, which is
// part of the sound, so it is kept as it is.
inline void undenormalise (float& x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
}

// The right channel's lines are 23 samples longer than the left's, so the two sides differ.
constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
constexpr short allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;
} // namespace

void RoomReverb::Line::setSize (int size)
{
    // Sizes of zero or below become one sample, so the buffer is never empty.
    size = std::max (size, 1);
    // Only a change of size reallocates and rewinds the index; the contents are cleared either
    // way.
    if ((int) buffer.size() != size)
    {
        buffer.assign ((size_t) size, 0.0f);
        index = 0;
    }
    clear();
}

void RoomReverb::Line::clear() noexcept
{
    last = 0.0f;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

RoomReverb::RoomReverb()
{
    setParameters (Parameters());
    prepare (44100.0);
}

void RoomReverb::prepare (double sampleRate)
{
    // Example: at 48 kHz the first left comb gets 48000 * 1116 / 44100 = 1214 samples, the integer
    // division rounding down.
    const int rate = (int) sampleRate;
    for (int i = 0; i < numCombs; ++i)
    {
        comb[0][i].setSize ((rate * combTunings[i]) / 44100);
        comb[1][i].setSize ((rate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][i].setSize ((rate * allPassTunings[i]) / 44100);
        allPass[1][i].setSize ((rate * (allPassTunings[i] + stereoSpread)) / 44100);
    }

    constexpr double smoothTime = 0.01;
    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->reset (sampleRate, smoothTime);
}

void RoomReverb::reset() noexcept
{
    for (auto& channel : comb)
        for (auto& line : channel)
            line.clear();
    for (auto& channel : allPass)
        for (auto& line : channel)
            line.clear();
}

void RoomReverb::setParameters (const Parameters& newParameters) noexcept
{
    constexpr float wetScaleFactor = 3.0f;
    constexpr float dryScaleFactor = 2.0f;
    // Example: wetLevel 0.15 and width 1 give wetGain1 0.45 and wetGain2 0; width 0 would give
    // 0.225 to each.
    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));
    const bool frozen = newParameters.freezeMode >= 0.5f;
    // Freeze cuts new input and sets feedback to 1 with no damping, so the existing tail is held.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;

    constexpr float roomScaleFactor = 0.28f;
    constexpr float roomOffset = 0.7f;
    constexpr float dampScaleFactor = 0.4f;
    damping.setTargetValue (frozen ? 0.0f : parameters.damping * dampScaleFactor);
    feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * roomScaleFactor + roomOffset);
}

void RoomReverb::process (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (left + start, right + start, std::min (chunk, numSamples - start));
}

void RoomReverb::processChunk (float* left, float* right, int n) noexcept
{
    // Fixed-size buffers: n must not exceed chunk, which process ensures.
    float input[chunk], damp[chunk], feedbackLevel[chunk], outLeft[chunk], outRight[chunk];
    for (int i = 0; i < n; ++i)
    {
        input[i] = (left[i] + right[i]) * gain;
        // Smoothed values are drawn once per sample and shared by both channels, so each smoother
        // advances once per sample rather than once per channel.
        damp[i] = damping.getNextValue();
        feedbackLevel[i] = feedback.getNextValue();
        outLeft[i] = 0.0f;
        outRight[i] = 0.0f;
    }

    // The combs in parallel, summed in their order; then the all-passes in series.
    runCombs (comb[0], input, damp, feedbackLevel, outLeft, n);
    runCombs (comb[1], input, damp, feedbackLevel, outRight, n);
    for (int j = 0; j < numAllPasses; ++j)
    {
        runAllPass (allPass[0][j], outLeft, n);
        runAllPass (allPass[1][j], outRight, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        // wet2 crosses each channel's reverb into the other; dry scales the original input.
        left[i] = outLeft[i] * wet1 + outRight[i] * wet2 + left[i] * dry;
        right[i] = outRight[i] * wet1 + outLeft[i] * wet2 + right[i] * dry;
    }
}

void RoomReverb::runCombs (Line* combs, const float* input, const float* damp, const float* feedbackLevel,
                           float* out, int n) noexcept
{
    // Between wraps the lines are read and written through plain pointers.
    float* position[numCombs];
    float last[numCombs];
    for (int k = 0; k < numCombs; ++k)
    {
        position[k] = combs[k].buffer.data() + combs[k].index;
        last[k] = combs[k].last;
    }

    for (int i = 0; i < n;)
    {
        // The run ends where the first comb pointer reaches its buffer end, so the inner loop
        // needs no wrap test.
        int run = n - i;
        for (int k = 0; k < numCombs; ++k)
            run = std::min (run, (int) (combs[k].buffer.data() + combs[k].buffer.size() - position[k]));

        for (const int end = i + run; i < end; ++i)
        {
            const float x = input[i];
            const float d = damp[i];
            const float f = feedbackLevel[i];
            float sum = out[i];
            for (int k = 0; k < numCombs; ++k)
            {
                const float output = *position[k];
                // One-pole low-pass in the feedback path: higher damping keeps more of the
                // previous value and dulls the tail.
                last[k] = (output * (1.0f - d)) + (last[k] * d);
                undenormalise (last[k]);
                float temp = x + (last[k] * f);
                undenormalise (temp);
                *position[k]++ = temp;
                sum += output;
            }
            out[i] = sum;
        }

        // Pointers that reached their end wrap to the start, and the outer loop begins a new run.
        for (int k = 0; k < numCombs; ++k)
            if (position[k] == combs[k].buffer.data() + combs[k].buffer.size())
                position[k] = combs[k].buffer.data();
    }

    // Cached pointers and filter states go back into the lines for the next call.
    for (int k = 0; k < numCombs; ++k)
    {
        combs[k].index = (int) (position[k] - combs[k].buffer.data());
        combs[k].last = last[k];
    }
}

void RoomReverb::runAllPass (Line& line, float* samples, int n) noexcept
{
    float* const begin = line.buffer.data();
    float* const end = begin + line.buffer.size();
    float* position = begin + line.index;
    for (int i = 0; i < n;)
    {
        // Stops at the buffer end so that the wrap test runs once per run rather than once per
        // sample.
        const int stop = i + std::min (n - i, (int) (end - position));
        for (; i < stop; ++i)
        {
            const float input = samples[i];
            const float bufferedValue = *position;
            float temp = input + (bufferedValue * 0.5f);
            undenormalise (temp);
            *position++ = temp;
            // Output is the delayed value minus the input; the line stores the input plus half the
            // delayed value.
            samples[i] = bufferedValue - input;
        }
        if (position == end)
            position = begin;
    }
    line.index = (int) (position - begin);
}

} // namespace kestralum
