/*
 * Times one pitch shifter on a looping sung vowel at 48 kHz in 256-sample blocks. Argument 0
 * passes neutral settings and argument 1 a fixed shift. Setting the parameters happens inside the
 * timed loop, so its cost is counted with process.
 */
#include "engine/pitch/PitchShifter.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
// Reports "rt" as audio seconds processed per CPU second for one shifter.
void pitchShifter (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    kestralum::PitchShifter shifter;
    shifter.prepare (sampleRate);
    const auto input = kestralum::test::makeSungVowel (220.0, sampleRate, blockSize * 64);
    std::vector<float> output ((size_t) blockSize);
    const bool shifted = state.range (0) != 0;
    size_t pos = 0;
    for (auto _ : state)
    {
        shifter.setParameters (shifted ? 1.26f : 1.0f, shifted ? 1.1f : 1.0f, shifted ? 0.3f : 0.0f, 220.0f);
        shifter.process (input.data() + pos, output.data(), blockSize);
        // The input is asked for 64 blocks; at that length pos steps 0, 256, … 16128 and wraps to
        // 0, so each block read stays whole.
        pos = (pos + blockSize) % input.size();
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (pitchShifter)->Arg (0)->Arg (1)->ArgName ("shifted")->Unit (benchmark::kMicrosecond);
} // namespace
