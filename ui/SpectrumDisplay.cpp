/*
 * Each tick snapshots the newest input and output samples and, when they changed, the bands are
 * still moving or the rate changed, runs a Hann-windowed 2048-point FFT on each ring into 160
 * bands spaced logarithmically from 30 Hz (30 × 600⁰) to 18 kHz (30 × 600¹). New levels are
 * compared with the copies last shown, and only a difference triggers a repaint. paint draws the
 * cached well and grid, then the input line and the filled output area clipped to the plot, then
 * the cached labels on top.
 */
#include "ui/SpectrumDisplay.h"

#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{
namespace
{
// Bottom of the dB scale, the level every band starts at, and the value given to silent or
// non-finite magnitudes.
constexpr float floorDb = -90.0f;

// The plot inside the well, 6 px from its edges, with levels from floorDb at the bottom to 0 dB at the top.
struct PlotArea
{
    // pw and ph drop 6 px on each side and are held at zero for tiny components so the clip and
    // paths never get negative sizes; for 200×100 this gives pw 188, ph 88, bottom 94.
    PlotArea (float width, float height) noexcept
        : w (width), h (height), pw (std::max (width - 12.0f, 0.0f)), ph (std::max (height - 12.0f, 0.0f)), bottom (6.0f + ph)
    {
    }

    // Linear in dB: floorDb lands on bottom and 0 dB on bottom - ph (y 6); with ph 88, -45 dB
    // gives 94 - 0.5 × 88 = 50.
    float y (float dB) const noexcept { return bottom - (dB - floorDb) / -floorDb * ph; }

    float w, h, pw, ph, bottom;
};

// FFT bin of a frequency, truncated, kept within the analysed half.
int binOf (double frequency, double sampleRate) noexcept
{
    // Clamped as a double before the cast so a huge frequency or tiny rate cannot overflow int;
    // 1000 Hz at 48 kHz gives 1000 × 2048 / 48000 = 42.67, so bin 42.
    return (int) std::clamp (frequency * SpectrumDisplay::fftSize / sampleRate, 0.0, (double) SpectrumDisplay::fftSize);
}
} // namespace

SpectrumDisplay::SpectrumDisplay (const ScopeRing& input, const ScopeRing& output, double rate)
    : sampleRate (rate), inputRing (&input), outputRing (&output)
{
    // Bands and their shown copies start equal at the floor, so the first paint draws a flat
    // spectrum along the bottom.
    std::fill (std::begin (inBands), std::end (inBands), floorDb);
    std::fill (std::begin (outBands), std::end (outBands), floorDb);
    std::copy (std::begin (inBands), std::end (inBands), shownInBands);
    std::copy (std::begin (outBands), std::end (outBands), shownOutBands);
    setTooltip (tr ("Spectrum: the grey line is your input, the coloured area the processed output (30 Hz to 18 kHz)."));
}

void SpectrumDisplay::tick()
{
    // Without audio the histories stand still: once the bands have settled there is nothing to analyse.
    const bool inputChanged = historyChanged (*inputRing, analysedInput);
    // Both snapshots are taken on every tick, not short-circuited, so each stays current for the
    // next comparison.
    const bool outputChanged = historyChanged (*outputRing, analysedOutput);

    // A band that is still falling has smoothing left to do even over unchanged samples, and a new
    // rate moves every band's bins, so either one forces an analysis.
    if (! inputChanged && ! outputChanged && bandsSettled && analysedRate == sampleRate)
        return;

    analysedRate = sampleRate;
    // analyseSpectrum reuses fftBuffer, which historyChanged left holding the output snapshot, so
    // it clears and refills it itself.
    analyseSpectrum (*inputRing, inBands);
    analyseSpectrum (*outputRing, outBands);

    // Settled means this analysis reproduced exactly the levels on screen; the next tick with
    // unchanged samples then returns early.
    bandsSettled = std::equal (std::begin (inBands), std::end (inBands), shownInBands)
                   && std::equal (std::begin (outBands), std::end (outBands), shownOutBands);

    if (bandsSettled)
        return;

    std::copy (std::begin (inBands), std::end (inBands), shownInBands);
    std::copy (std::begin (outBands), std::end (outBands), shownOutBands);
    repaint();
}

// Uses the first half of fftBuffer as scratch: the newest fftSize samples are copied in and
// compared with the stored snapshot, which is replaced only on a difference.
bool SpectrumDisplay::historyChanged (const ScopeRing& ring, float* analysed) noexcept
{
    ring.copyLatest (fftBuffer, fftSize);

    if (std::equal (fftBuffer, fftBuffer + fftSize, analysed))
        return false;

    std::copy (fftBuffer, fftBuffer + fftSize, analysed);
    return true;
}

void SpectrumDisplay::analyseSpectrum (const ScopeRing& ring, float* bands) noexcept
{
    // The in-place frequency-only transform works over 2 × fftSize floats, so the whole buffer is
    // cleared before the newest samples fill its first half.
    std::fill (std::begin (fftBuffer), std::end (fftBuffer), 0.0f);
    ring.copyLatest (fftBuffer, fftSize);
    window.multiplyWithWindowingTable (fftBuffer, (size_t) fftSize);
    // true limits the work to the non-negative frequencies, the half that the bands read.
    fft.performFrequencyOnlyForwardTransform (fftBuffer, true);

    // A rate that is not usable yet maps as the default one.
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    // The highest bin read, 1023; bin 0 (DC) is excluded by the lower clamp below.
    const int lastBin = fftSize / 2 - 1;

    for (int i = 0; i < numBands; ++i)
    {
        // Band edges grow geometrically by 600^(1/160) ≈ 1.0408; at 48 kHz band 0 spans 30 to
        // about 31.2 Hz, both bin 1, so low bands can share a bin while hi is kept at least lo so
        // every band reads one bin.
        const int lo = std::clamp (binOf (30.0 * std::pow (600.0, i / (double) numBands), rate), 1, lastBin);
        const int hi = std::min (std::max (binOf (30.0 * std::pow (600.0, (i + 1) / (double) numBands), rate), lo),
                                 lastBin);

        float largest = 0.0f;

        for (int k = lo; k <= hi; ++k)
            largest = std::max (largest, fftBuffer[k]);

        // The band's peak bin is divided by 512 before conversion; for example a peak of 51.2
        // gives m 0.1 and -20 dB, and anything at or below 1e-6 or non-finite reads as floorDb.
        const float m = largest / 512.0f;
        const float v = m > 0.000001f && std::isfinite (m) ? std::clamp (20.0f * std::log10 (m), floorDb, 0.0f)
                                                            : floorDb;

        // Rises show at once, falls are smoothed.
        bands[i] = v > bands[i] ? v : 0.2f * v + 0.8f * bands[i];
    }
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    const PlotArea area ((float) getWidth(), (float) getHeight());

    // The well, the grid and the labels never move: they are kept as pictures.
    const auto size = CachedLayer::Key().add (area.w).add (area.h);
    // The layer key holds only the width and height, the geometry that paintGrid and paintLabels
    // read.
    gridLayer.draw (g, *this, getLocalBounds(), size, [&] (juce::Graphics& layer) { paintGrid (layer); });

    {
        juce::Graphics::ScopedSaveState saved (g);
        // The clip keeps lines at the floor or at 0 dB, and the fill, inside the plot and off the
        // well's rounded edge.
        g.reduceClipRegion (6, 6, juce::roundToInt (area.pw), juce::roundToInt (area.ph));

        // Bands are spread evenly across the plot: band 0 at x 6, band 159 at 6 + pw, matching the
        // grid's logarithmic frequency axis.
        const auto pointAt = [&] (const float* bands, int j)
        { return juce::Point<float> (6.0f + (float) j * area.pw / (float) (numBands - 1), area.y (bands[j])); };

        juce::Path inputLine;
        juce::Path outputLine;
        juce::Path outputArea;
        // The area runs from the bottom-left corner along the output bands and down to the
        // bottom-right corner, so closing it gives a filled region under the curve.
        outputArea.startNewSubPath (6.0f, area.bottom);

        for (int j = 0; j < numBands; ++j)
        {
            if (j == 0)
            {
                inputLine.startNewSubPath (pointAt (inBands, j));
                outputLine.startNewSubPath (pointAt (outBands, j));
            }
            else
            {
                inputLine.lineTo (pointAt (inBands, j));
                outputLine.lineTo (pointAt (outBands, j));
            }

            outputArea.lineTo (pointAt (outBands, j));
        }

        outputArea.lineTo (6.0f + area.pw, area.bottom);
        outputArea.closeSubPath();

        g.setColour (Palette::textSecondary.withAlpha ((juce::uint8) 0x59));
        g.strokePath (inputLine, juce::PathStrokeType (1.0f));

        // The gradient runs from y 6 down to bottom and is skipped when the plot has no height to
        // span.
        if (area.ph > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (Palette::accent3.withAlpha ((juce::uint8) 0x59), 0.0f, 6.0f,
                                                     Palette::accent3.withAlpha ((juce::uint8) 0), 0.0f, area.bottom, false));
            g.fillPath (outputArea);
        }

        g.setColour (Palette::accent3);
        g.strokePath (outputLine, juce::PathStrokeType (1.4f));
    }

    // Labels are drawn last so they sit above the spectrum, in a strip at most 18 px tall.
    labelLayer.draw (g, *this, getLocalBounds().withHeight (std::min (getHeight(), 18)), size,
                     [&] (juce::Graphics& layer) { paintLabels (layer); });
}

void SpectrumDisplay::paintGrid (juce::Graphics& g)
{
    const PlotArea area ((float) getWidth(), (float) getHeight());

    g.setColour (Palette::displayWell);
    g.fillRoundedRectangle (0.0f, 0.0f, area.w, area.h, 12.0f);
    g.setFont (uiFont (9.0f));

    for (const float frequency : { 100.0f, 1000.0f, 10000.0f })
    {
        // Same mapping as the bands: 1000 Hz gives ln(33.3) / ln(600) ≈ 0.548 of the plot width
        // from x 6.
        const float x = 6.0f + std::log (frequency / 30.0f) / std::log (600.0f) * area.pw;

        if (area.ph > 0.0f)
        {
            g.setColour (Palette::outline.withAlpha ((juce::uint8) 0x8c));
            g.drawVerticalLine ((int) x, 6.0f, area.bottom);
        }

        g.setColour (Palette::textDim);
        // Gives "100", "1k" and "10k".
        g.drawText (frequency < 1000.0f ? juce::String ((int) frequency) : juce::String ((int) (frequency / 1000.0f)) + "k",
                    juce::Rectangle<float> (x + 2.0f, area.bottom - 11.0f, 24.0f, 10.0f), juce::Justification::left,
                    false);
    }

    g.setColour (Palette::outline.withAlpha ((juce::uint8) 0x66));

    // -30 and -60 dB divide the -90 to 0 dB scale into thirds.
    for (const float dB : { -30.0f, -60.0f })
        g.drawHorizontalLine ((int) area.y (dB), 6.0f, 6.0f + area.pw);
}

void SpectrumDisplay::paintLabels (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setFont (uiFont (9.0f, true));
    g.setColour (Palette::textSecondary.withAlpha ((juce::uint8) 0x99));
    g.drawText ("IN", juce::Rectangle<float> (8.0f, 4.0f, std::max (w - 16.0f, 0.0f), std::max (h - 8.0f, 0.0f)),
                juce::Justification::topRight, false);
    g.setColour (Palette::accent3);
    // OUT's box ends 16 px left of IN's right edge, so the two labels sit side by side at the top
    // right.
    g.drawText ("OUT", juce::Rectangle<float> (24.0f, 4.0f, std::max (w - 48.0f, 0.0f), std::max (h - 8.0f, 0.0f)),
                juce::Justification::topRight, false);
}

} // namespace kestralum
