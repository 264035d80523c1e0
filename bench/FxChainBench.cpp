/*
 * Measures the effect chain with every effect enabled, feeding each iteration one 256-sample block
 * of a sung vowel on both channels in eight 32-sample slices and reporting real-time speed.
 */
#include "engine/tone/FxChain.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
// Every effect on, fed the way the voice chain feeds it; reports "rt" as audio seconds per CPU second.
void fxChainEveryEffectOn (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int subBlock = 32;

    kestralum::FxSettings settings;
    // Nonzero EQ gains so the EQ stage has real boosts and cuts to apply.
    settings.driveOn = settings.filterOn = settings.chorusOn = settings.delayOn = settings.reverbOn = settings.eqOn = true;
    settings.eqLow = 3.0f;
    settings.eqMid = -2.0f;
    settings.eqHigh = 4.0f;

    kestralum::FxChain chain;
    chain.setSettings (settings);
    chain.prepare (sampleRate);

    // The source is exactly one block long, so the same block is reprocessed each iteration.
    const auto source = kestralum::test::makeSungVowel (220.0, sampleRate, blockSize);
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        // Fresh input each iteration, because process works in place and would otherwise feed back
        // its own output.
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        for (int start = 0; start < blockSize; start += subBlock)
        {
            // Settings are reapplied before every slice, so their per-call cost is part of what is
            // timed.
            chain.setSettings (settings);
            chain.process (left.data() + start, right.data() + start, subBlock);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (fxChainEveryEffectOn)->Unit (benchmark::kMicrosecond);
} // namespace
