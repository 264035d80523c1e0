/*
 * Times the full processor under the heaviest settings at 48 kHz in 256-sample blocks, holding a
 * sixteen-note chord while a one-second sung vowel loops through and reporting real-time speed.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/HeavySettings.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
// The heaviest configuration at 48 kHz, 256-sample blocks; "rt" is audio seconds per CPU second.
void heaviestConfiguration (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    kestralum::KestralumAudioProcessor processor;
    kestralum::test::applyHeaviestSettings (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto voice = kestralum::test::makeSungVowel (196.0, sampleRate, (int) sampleRate, 0.4f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer chord, none;
    // MIDI notes 48 to 63 on channel 1 at velocity 100, sent once before timing so that every
    // timed block runs with the chord held.
    for (int note = 48; note < 64; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    processor.processBlock (buffer, chord);

    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, voice.data() + position, blockSize);
        // Wraps modulo 47744 so position + 256 stays within 48000; from 47616 the next position is
        // 47872 % 47744 = 128.
        position = (position + blockSize) % ((int) sampleRate - blockSize);
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (heaviestConfiguration)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
} // namespace
