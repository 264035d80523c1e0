#include "engine/PitchDetector.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
// Reports "rt" as audio seconds analysed per CPU second, fed in 32-sample sub-blocks.
void pitchDetector (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    kestralum::PitchDetector detector;
    detector.prepare (sampleRate);
    const auto input = kestralum::test::makeSungVowel (220.0, sampleRate, (int) sampleRate, 0.5f);
    size_t pos = 0;
    for (auto _ : state)
    {
        detector.pushSamples (input.data() + pos, 32);
        pos = (pos + 32 + 32 <= input.size()) ? pos + 32 : 0;
        benchmark::DoNotOptimize (detector.pitchHz);
    }
    state.counters["rt"] = benchmark::Counter (32.0 / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (pitchDetector)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
} // namespace
