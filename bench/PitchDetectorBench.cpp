#include "bench/BenchSupport.h"
#include "engine/pitch/NoteTargeter.h"
#include "engine/pitch/PitchDetector.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr int kSubBlock = 32;

// Feeds the input (looped) in 32-sample sub-blocks and reports "rt" as audio seconds per CPU second.
template <typename PerSubBlock>
void runSubBlocks (benchmark::State& state, const std::vector<float>& input, double sampleRate, PerSubBlock&& perSubBlock)
{
    size_t pos = 0;
    for (auto _ : state)
    {
        perSubBlock (input.data() + pos);
        pos = (pos + kSubBlock + kSubBlock <= input.size()) ? pos + kSubBlock : 0;
    }
    state.counters["rt"] = benchmark::Counter (kSubBlock / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}

// A steady sung vowel at 220 Hz.
void pitchDetector (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    kestralum::PitchDetector detector;
    detector.prepare (sampleRate);
    const auto input = kestralum::test::makeSungVowel (220.0, sampleRate, (int) sampleRate, 0.5f);
    runSubBlocks (state, input, sampleRate,
                  [&detector] (const float* block)
                  {
                      detector.pushSamples (block, kSubBlock);
                      benchmark::DoNotOptimize (detector.pitchHz);
                  });
}
BENCHMARK (pitchDetector)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// Noise above the level floor: no dip, so every analysis searches every lag (the dearest case).
void pitchDetectorOnNoise (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    kestralum::PitchDetector detector;
    detector.prepare (sampleRate);
    const auto input = kestralum::test::makeNoise ((int) sampleRate, 0.3f, 17);
    runSubBlocks (state, input, sampleRate,
                  [&detector] (const float* block)
                  {
                      detector.pushSamples (block, kSubBlock);
                      benchmark::DoNotOptimize (detector.voiced);
                  });
}
BENCHMARK (pitchDetectorOnNoise)->Unit (benchmark::kMicrosecond);

// The detector and the target step of hard correction (C major, no keys) on the
// benchmarks' sung line, as the processor runs them per sub-block.
void pitchDetectionAndTargeting (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    kestralum::PitchDetector detector;
    detector.prepare (sampleRate);
    kestralum::NoteTargeter targeter;
    kestralum::NoteTargeter::Settings settings;
    settings.retuneMs = 0.0f;
    bool noteHeld[128] = {};
    std::uint32_t noteStamp[128] = {};
    int noteMap[128] = {};
    std::int64_t clock = 0;
    const auto input = kestralum::bench::makeSungLine (sampleRate, 4.0);
    runSubBlocks (state, input, sampleRate,
                  [&] (const float* block)
                  {
                      detector.pushSamples (block, kSubBlock);
                      const auto result = targeter.process (settings, { noteHeld, noteStamp, noteMap }, detector.voiced,
                                                            detector.pitchHz, kSubBlock, clock, sampleRate);
                      clock += kSubBlock;
                      benchmark::DoNotOptimize (result.correction);
                  });
}
BENCHMARK (pitchDetectionAndTargeting)->Unit (benchmark::kMicrosecond);
} // namespace
