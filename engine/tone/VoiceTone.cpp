/*
 * Colours the lead voice and spreads it to stereo. prepare builds the fixed unvoiced high-pass and
 * a power-of-two ring for the widener, and forces both gain filters to be redesigned. update
 * redesigns the shelf and peak only when a gain moves, telling each bypass whether its filter is
 * now flat. process runs the enabled filters on the lead, adds the high-passed dry voice at a
 * level that rises as confidence falls, and derives left and right from two delayed taps of the
 * result.
 */
#include "engine/tone/VoiceTone.h"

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
// Stored as the last gain, it makes the next update's difference test pass for any ordinary gain.
constexpr float forceRedesign = 1000.0f;

float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

void VoiceTone::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    // Two sections of a 4th-order Butterworth high-pass.
    designHighPass (unvoicedHighPass[0].coefficients, sampleRate, unvoicedHz, 0.54);
    designHighPass (unvoicedHighPass[1].coefficients, sampleRate, unvoicedHz, 1.31);

    // At 48 kHz the taps are 542 and 820 samples, and the ring grows to 1024, the smallest power
    // of two holding 822, with mask 1023.
    tapA = (int) (sampleRate * 0.0113);
    tapB = (int) (sampleRate * 0.0171);
    int length = 1;
    while (length < tapB + 2)
        length <<= 1;
    widthBuffer.assign ((size_t) length, 0.0f);
    mask = length - 1;

    // One-pole step for a 10 ms time constant, about 0.0021 per sample at 48 kHz; the tail lasts
    // 20 ms, 960 samples at that rate.
    smoothingCoeff = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    tailSamples = (int) (sampleRate * 0.02);

    // Both gains are redesigned for the new rate, whatever they were before.
    lastSettings.brightness = forceRedesign;
    lastSettings.presence = forceRedesign;
    // Redesign comes before reset so that reset's rest() also clears any tail the redesign
    // started.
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
    // A non-finite gain counts as 0 dB, so its filter is treated as flat.
    settings.brightness = finiteOrZero (settings.brightness);
    settings.presence = finiteOrZero (settings.presence);
    if (std::abs (settings.brightness - lastSettings.brightness) > redesignThresholdDb)
    {
        designHighShelf (brightnessShelf.coefficients, sampleRate, brightnessHz, settings.brightness);
        // A tail is counted only when a filter that had a gain turns flat.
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
    if (widthBuffer.empty())
        return;

    const float k = smoothingCoeff;
    const float width = finiteOrZero (settings.width);
    const float confidence = std::clamp (finiteOrZero (settings.confidence), 0.0f, 1.0f);
    // The unshifted voice's high band returns at up to twice "unvoiced" while no clear pitch is heard.
    const float unvoicedTarget = (1.0f - confidence) * 2.0f * finiteOrZero (settings.unvoiced);

    const bool brightnessOn = brightness.running();
    const bool presenceOn = presence.running();
    for (int i = 0; i < numSamples; ++i)
    {
        smoothedWidth += (width - smoothedWidth) * k;
        smoothedUnvoiced += (unvoicedTarget - smoothedUnvoiced) * k;

        const float x = finiteOrZero (lead[i]);
        const float bright = brightnessOn ? brightnessShelf.process (x) : x;
        const float y = presenceOn ? presencePeak.process (bright) : bright;
        const float u = unvoicedHighPass[1].process (unvoicedHighPass[0].process (finiteOrZero (dry[i])));
        const float v = y + u * smoothedUnvoiced;

        widthBuffer[(size_t) writeIndex] = v;
        // The taps are read after the write, and the mask also wraps negative differences:
        // writeIndex 100 with a tap of 542 reads 582 in a 1024 ring.
        const float a = widthBuffer[(size_t) ((writeIndex - tapA) & mask)];
        const float b = widthBuffer[(size_t) ((writeIndex - tapB) & mask)];
        writeIndex = (writeIndex + 1) & mask;

        // Half the tap difference is added to one side and taken from the other, so their average
        // stays v whatever the width.
        const float side = (a - b) * 0.5f * smoothedWidth;
        left[i] = v + side;
        right[i] = v - side;
    }

    // The tail is counted down in whole blocks, so a filter can run up to one block past it before
    // it is cleared.
    if (brightness.ranDown (numSamples))
        brightnessShelf.reset();
    if (presence.ranDown (numSamples))
        presencePeak.reset();
}

} // namespace kestralum
