/*
 * Shapes the lead voice in chunks. An optional brightness shelf and presence peak act on the
 * shifted voice. A fourth-order high-pass of the unshifted voice is mixed in more as pitch
 * confidence falls. Last, a widener adds and subtracts half the difference of two short delayed
 * taps. prepare must run before process: it sets the rate-dependent taps, ring, coefficients and
 * tail length. update redesigns a filter only when its gain moves. The brightness and presence
 * trackers decide per block whether each filter runs and when its state is cleared.
 */
#include "engine/VoiceTone.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
constexpr double brightnessHz = 5500.0;
constexpr double presenceHz = 3200.0;
constexpr double presenceQ = 0.8;
constexpr double unvoicedHz = 4200.0;
constexpr float redesignThresholdDb = 0.01f;
// Far from any real gain, so the next update sees a difference above the threshold and redesigns.
constexpr float forceRedesign = 1000.0f;

float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// Runs a copy so the loop keeps its state in locals. Only z1 and z2 are written back.
void runFilter (Biquad& filter, float* samples, int n) noexcept
{
    Biquad local = filter;
    for (int i = 0; i < n; ++i)
        samples[i] = local.process (samples[i]);
    filter.z1 = local.z1;
    filter.z2 = local.z2;
}
} // namespace

void VoiceTone::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    // Two sections of a 4th-order Butterworth high-pass.
    designHighPass (unvoicedHighPass[0].coefficients, sampleRate, unvoicedHz, 0.54);
    designHighPass (unvoicedHighPass[1].coefficients, sampleRate, unvoicedHz, 1.31);

    // At 48 kHz the taps are 542 and 820 samples.
    tapA = (int) (sampleRate * 0.0113);
    tapB = (int) (sampleRate * 0.0171);
    int length = 1;
    // Smallest power of two of at least tapB + 2, so indices wrap with a mask: tapB 820 gives
    // length 1024 and mask 1023.
    while (length < tapB + 2)
        length <<= 1;
    widthBuffer.assign ((size_t) length, 0.0f);
    mask = length - 1;

    // Width and unvoiced gain glide with a 10 ms time constant.
    smoothingCoeff = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    // At 48 kHz the tail is 960 samples.
    tailSamples = (int) (sampleRate * 0.02);

    // Both gains are redesigned for the new rate, whatever they were before.
    lastSettings.brightness = forceRedesign;
    lastSettings.presence = forceRedesign;
    update (settings);
    reset();
}

void VoiceTone::reset() noexcept
{
    brightnessShelf.reset();
    presencePeak.reset();
    brightness.rest();
    presence.rest();
    for (auto& section : unvoicedHighPass)
        section.reset();
    std::fill (widthBuffer.begin(), widthBuffer.end(), 0.0f);
    writeIndex = 0;
}

void VoiceTone::update (const VoiceToneSettings& newSettings) noexcept
{
    settings = newSettings;
    // A non-finite gain becomes 0, the flat setting.
    settings.brightness = finiteOrZero (settings.brightness);
    settings.presence = finiteOrZero (settings.presence);
    if (std::abs (settings.brightness - lastSettings.brightness) > redesignThresholdDb)
    {
        designHighShelf (brightnessShelf.coefficients, sampleRate, brightnessHz, settings.brightness);
        brightness.designedFlat (settings.brightness == 0.0f, tailSamples);
    }
    if (std::abs (settings.presence - lastSettings.presence) > redesignThresholdDb)
    {
        designPeak (presencePeak.coefficients, sampleRate, presenceHz, presenceQ, settings.presence);
        presence.designedFlat (settings.presence == 0.0f, tailSamples);
    }
    lastSettings = settings;
}

void VoiceTone::process (const float* lead, const float* dry, float* left, float* right, int numSamples) noexcept
{
    // Before prepare the ring is empty, and the outputs are left untouched.
    if (widthBuffer.empty())
        return;

    const float k = smoothingCoeff;
    const float width = finiteOrZero (settings.width);
    // Confidence is clamped to 0..1, so the unvoiced gain runs from 0 to twice the setting.
    // Confidence 0.25 with unvoiced 0.5 gives (1 - 0.25) × 2 × 0.5 = 0.75.
    const float confidence = std::clamp (finiteOrZero (settings.confidence), 0.0f, 1.0f);
    // The unshifted voice's high band returns at up to twice "unvoiced" while no clear pitch is heard.
    const float unvoicedTarget = (1.0f - confidence) * 2.0f * finiteOrZero (settings.unvoiced);

    // Both flags are read once for the whole block, and ranDown is given the whole count
    // afterwards.
    const bool brightnessOn = brightness.running();
    const bool presenceOn = presence.running();
    // In chunks, one stage at a time: each filter's loop keeps its state in registers, and the
    // input checks vectorise.
    constexpr int chunk = 64;
    float voice[chunk], unvoiced[chunk];
    for (int start = 0; start < numSamples; start += chunk)
    {
        // The last chunk may be shorter than 64.
        const int n = std::min (chunk, numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            voice[i] = finiteOrZero (lead[start + i]);
            unvoiced[i] = finiteOrZero (dry[start + i]);
        }
        if (brightnessOn)
            runFilter (brightnessShelf, voice, n);
        if (presenceOn)
            runFilter (presencePeak, voice, n);
        runFilter (unvoicedHighPass[0], unvoiced, n);
        runFilter (unvoicedHighPass[1], unvoiced, n);

        for (int i = 0; i < n; ++i)
        {
            smoothedWidth += (width - smoothedWidth) * k;
            smoothedUnvoiced += (unvoicedTarget - smoothedUnvoiced) * k;
            const float v = voice[i] + unvoiced[i] * smoothedUnvoiced;

            widthBuffer[(size_t) writeIndex] = v;
            // The mask wraps negative differences: writeIndex 5 with tapA 542 and mask 1023 reads
            // index 487.
            const float a = widthBuffer[(size_t) ((writeIndex - tapA) & mask)];
            const float b = widthBuffer[(size_t) ((writeIndex - tapB) & mask)];
            writeIndex = (writeIndex + 1) & mask;

            // left + right = 2v, so the side part cancels in a mono sum.
            const float side = (a - b) * 0.5f * smoothedWidth;
            left[start + i] = v + side;
            right[start + i] = v - side;
        }
    }

    // Once the tracker reports that the flat tail has run out, the filter's state is cleared.
    if (brightness.ranDown (numSamples))
        brightnessShelf.reset();
    if (presence.ranDown (numSamples))
        presencePeak.reset();
}

} // namespace kestralum
