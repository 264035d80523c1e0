/*
 * Times the synth in two setups and reports rt for each. The first holds sixteen notes with unison
 * 4 and renders each 256-sample block as eight 32-sample sub-blocks. The second holds a four-note
 * chord with unison 3, once for each of five oscillator shapes, and renders one sub-block per
 * iteration. Both set their settings again before each render inside the timed loop, and the first
 * also reports how many voices are active at the end.
 */
#include "engine/synth/Synth.h"

#include <benchmark/benchmark.h>

namespace
{
// Sixteen voices, unison 4, rendered in the processor's 32-sample sub-blocks.
// Reports "rt" as audio seconds processed per CPU second.
void synthSixteenVoicesUnisonFour (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int subBlock = 32;

    kestralum::SynthSettings settings;
    settings.unison = 4;
    settings.polyphony = 16;
    settings.noiseLevel = 0.1f;

    kestralum::Synth synth;
    synth.prepare (sampleRate);
    synth.setParameters (settings);
    for (int i = 0; i < 16; ++i)
        synth.noteOn (48 + i, 0.8f);
    synth.updateTrackVoice (true, true, 60.0f);

    float left[blockSize] {}, right[blockSize] {}, carrier[blockSize] {};
    for (auto _ : state)
    {
        // 256 / 32 = 8 sub-blocks per iteration, each writing its own slice at offset pos, so
        // left, right and carrier fill in order.
        for (int pos = 0; pos < blockSize; pos += subBlock)
        {
            synth.setParameters (settings);
            synth.setGainTargets (0.0f, 0.2f);
            synth.updateTrackVoice (true, true, 60.0f);
            // Clearing the slice happens inside the timed loop, so its cost is part of the
            // measurement.
            for (int i = 0; i < subBlock; ++i)
                left[pos + i] = right[pos + i] = 0.0f;
            synth.render (left + pos, right + pos, subBlock, carrier + pos);
        }
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (carrier);
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
    // Counted after the last iteration, which shows whether all 16 notes were still sounding.
    state.counters["voices"] = synth.countActiveVoices();
}
BENCHMARK (synthSixteenVoicesUnisonFour)->Unit (benchmark::kMicrosecond);

// A held four-note chord, unison 3, both oscillators on one shape (0 Sine .. 4 Pulse), at 48 kHz in
// 32-sample sub-blocks; "rt" as above.
void synthChordOneShape (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int subBlock = 32;

    kestralum::SynthSettings settings;
    settings.waveA = settings.waveB = (int) state.range (0);
    settings.unison = 3;

    kestralum::Synth synth;
    synth.prepare (sampleRate);
    synth.setParameters (settings);
    for (int note : { 48, 55, 60, 64 })
        synth.noteOn (note, 0.8f);

    float left[subBlock] {}, right[subBlock] {}, carrier[subBlock] {};
    for (auto _ : state)
    {
        synth.setParameters (settings);
        synth.render (left, right, subBlock, carrier);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (carrier);
    }
    // Each iteration is one 32-sample sub-block, so rt uses 32 / 48000 s per iteration rather than
    // a 256-sample block.
    state.counters["rt"] = benchmark::Counter ((double) subBlock / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (synthChordOneShape)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
} // namespace
