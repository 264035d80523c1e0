#pragma once

#include "ui/Animated.h"
#include "ui/CachedLayer.h"
#include "ui/ScopeRing.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Spectrum of the input (a line) and of the processed output (a filled area),
// 30 Hz to 18 kHz on a logarithmic axis, -90 to 0 dB.
class SpectrumDisplay : public juce::Component,
                        public juce::SettableTooltipClient,
                        public Animated
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBands = 160;

    SpectrumDisplay (const ScopeRing& inputRing, const ScopeRing& outputRing, double sampleRate);

    void tick() override;
    void paint (juce::Graphics& g) override;

    // Analyses the newest 2048 samples of the ring into 160 smoothed band levels in dB.
    void analyseSpectrum (const ScopeRing& ring, float* bands) noexcept;

    const float* getInputBands() const noexcept { return inBands; }
    const float* getOutputBands() const noexcept { return outBands; }

    // Maps FFT bins to bands; the editor's timer keeps it at the processor's rate.
    double sampleRate;

private:
    bool historyChanged (const ScopeRing& ring, float* analysed) noexcept;
    void paintGrid (juce::Graphics& g);
    void paintLabels (juce::Graphics& g);

    const ScopeRing* inputRing;
    const ScopeRing* outputRing;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    float fftBuffer[2 * fftSize] {};
    float inBands[numBands];
    float outBands[numBands];
    // The bands as the last repaint showed them; a settled spectrum is not repainted.
    float shownInBands[numBands];
    float shownOutBands[numBands];
    // The samples of the last analysis: unchanged samples and settled bands give the same bands again.
    float analysedInput[fftSize] {};
    float analysedOutput[fftSize] {};
    double analysedRate = 0.0;
    bool bandsSettled = false;
    CachedLayer gridLayer, labelLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};

} // namespace kestralum
