/*
 * Times the whole processor's block processing on cleared stereo 256-sample buffers at 48 kHz with
 * an empty MIDI buffer, in the state construction and prepareToPlay leave.
 */
#include "engine/KestralumAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Reports "rt" as audio seconds processed per CPU second.
void processorInit (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    kestralum::KestralumAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // processBlock writes into the same buffer, so clearing it each pass keeps the input
        // silent rather than feeding back the last output.
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (processorInit)->Unit (benchmark::kMicrosecond);
} // namespace

// Supplies the one main that runs every benchmark registered in the linked files.
BENCHMARK_MAIN();
