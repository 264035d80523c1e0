#include "bench/BenchSupport.h"
#include "presets/PresetManager.h"

#include <benchmark/benchmark.h>

namespace
{
using kestralum::KestralumAudioProcessor;

void setParameter (KestralumAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Hard pitch correction alone: Init with both layers off, no synth and no vocoder in the
// mix, full correction with no glide; a sung line at 48 kHz in 256-sample blocks.
void hardCorrection (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    KestralumAudioProcessor processor (false);
    kestralum::bench::loadFactoryPreset (processor, 0);
    setParameter (processor, "laOn", 0.0f);
    setParameter (processor, "lbOn", 0.0f);
    setParameter (processor, "synthBlend", 0.0f);
    setParameter (processor, "vocMix", 0.0f);
    setParameter (processor, "correction", 1.0f);
    setParameter (processor, "retune", 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    kestralum::bench::runProcessor (state, processor, kestralum::bench::makeSungLine (sampleRate, 4.0), sampleRate,
                                    blockSize);
}
BENCHMARK (hardCorrection)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

// The "Init" preset on a sung line at 48 kHz in 256-sample blocks.
void initSung (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    KestralumAudioProcessor processor (false);
    kestralum::bench::loadFactoryPreset (processor, 0);
    processor.prepareToPlay (sampleRate, blockSize);
    kestralum::bench::runProcessor (state, processor, kestralum::bench::makeSungLine (sampleRate, 4.0), sampleRate,
                                    blockSize);
}
BENCHMARK (initSung)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

// The heaviest factory preset (measured at 48 kHz, named in the label) at a high rate with
// small blocks: arguments are the sample rate and the block size.
void heaviestPreset (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    const int preset = kestralum::bench::heaviestFactoryPreset();
    KestralumAudioProcessor processor (false);
    kestralum::bench::loadFactoryPreset (processor, preset);
    state.SetLabel (processor.presetManager->presets[(size_t) preset].name.toStdString());
    processor.prepareToPlay (sampleRate, blockSize);
    kestralum::bench::runProcessor (state, processor, kestralum::bench::makeSungLine (sampleRate, 1.0), sampleRate,
                                    blockSize);
}
BENCHMARK (heaviestPreset)
    ->ArgNames ({ "rate", "block" })
    ->Args ({ 192000, 64 })
    ->Args ({ 384000, 1 })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);
} // namespace
