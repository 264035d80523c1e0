/*
 * Times one harmony layer on a one-second sung vowel for each engine and unison pair in the
 * registration list, reading consecutive 256-sample blocks and passing them in 32-sample
 * sub-blocks with settings and target set before each sub-block. The output buffers are fixed
 * arrays that are overwritten each iteration, and the read position wraps to the start of the
 * input before it would overrun.
 */
#include "engine/harmony/HarmonyLayer.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One sounding layer on a sung vowel, driven like the processor drives it: 256-sample blocks
// cut into 32-sample sub-blocks, settings and target before each. Reports "rt" as audio
// seconds processed per CPU second. Arguments: engine, unison.
void harmonyLayer (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int subBlock = 32;

    kestralum::HarmonyLayerSettings settings;
    // Engine and unison come from each Args pair below, for example voiceEngine with 4.
    settings.engine = (int) state.range (0);
    settings.unison = (int) state.range (1);
    settings.noise = 0.1f;
    settings.pan = -0.3f;

    kestralum::HarmonyLayer layer;
    layer.prepare (sampleRate);
    // One second of input, 48000 samples, gives the layer changing audio instead of a single
    // repeated block.
    const auto input = kestralum::test::makeSungVowel (220.0, sampleRate, (int) sampleRate);

    float voiceL[blockSize] {}, voiceR[blockSize] {}, otherL[blockSize] {}, otherR[blockSize] {};
    size_t readPos = 0;
    for (auto _ : state)
    {
        // A block is taken only if it fits whole: 187 blocks use 47872 samples, then 48128 would
        // exceed 48000, so reading restarts at 0.
        if (readPos + blockSize > input.size())
            readPos = 0;
        for (int pos = 0; pos < blockSize; pos += subBlock)
        {
            layer.setSettings (settings);
            // The same target is set before every sub-block, so its per-call cost is included in
            // the timing.
            layer.setTarget (true, 64.0f, true, 57.0f, 220.0f);
            // Each call writes only its own 32-sample slice of the four output arrays.
            layer.process (input.data() + readPos + pos, nullptr, voiceL + pos, voiceR + pos, otherL + pos,
                           otherR + pos, subBlock);
        }
        readPos += blockSize;
        benchmark::DoNotOptimize (voiceL);
        benchmark::DoNotOptimize (otherL);
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (harmonyLayer)
    ->ArgNames ({ "engine", "unison" })
    ->Args ({ kestralum::HarmonyLayer::voiceEngine, 1 })
    ->Args ({ kestralum::HarmonyLayer::voiceEngine, 4 })
    ->Args ({ kestralum::HarmonyLayer::vocoderEngine, 1 })
    ->Args ({ kestralum::HarmonyLayer::talkboxEngine, 1 })
    ->Args ({ kestralum::HarmonyLayer::talkboxEngine, 3 })
    ->Args ({ kestralum::HarmonyLayer::synthEngine, 1 })
    ->Unit (benchmark::kMicrosecond);
} // namespace
