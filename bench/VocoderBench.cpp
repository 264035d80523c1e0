/*
 * Times one vocoder over about a second of sung vowel with a precomputed buzz carrier. Each run
 * takes a band count and a sample rate as arguments, steps through the signals block by block with
 * wrap-around, and reports rt.
 */
#include "engine/vocoder/Vocoder.h"
#include "engine/vocoder/VocoderCarrier.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One vocoder on a sung vowel with a buzz carrier; reports "rt" as audio seconds per CPU second.
void vocoderProcess (benchmark::State& state)
{
    const int bands = (int) state.range (0);
    const auto sampleRate = (double) state.range (1);
    constexpr int blockSize = 256;

    kestralum::Vocoder vocoder;
    kestralum::VocoderSettings settings;
    settings.bands = bands;
    vocoder.setParameters (settings);
    vocoder.prepare (sampleRate);

    // Rounds one second down to whole blocks so no block read runs past the signals: at 48000 Hz,
    // 48000 / 256 = 187 blocks, or 47872 samples; at 32000 Hz, 125 blocks, exactly 32000.
    const int length = (int) sampleRate / blockSize * blockSize;
    const auto modulator = kestralum::test::makeSungVowel (196.0, sampleRate, length, 0.5f);
    std::vector<float> carrier ((size_t) length);
    double phase = 0.0;
    // The 55 Hz buzz is built once, outside the timed loop, by stepping phase sample by sample.
    const double increment = kestralum::VocoderCarrier::buzzIncrement (55.0f, sampleRate);
    for (auto& v : carrier)
        v = kestralum::VocoderCarrier::nextBuzz (phase, increment);

    std::vector<float> left (blockSize), right (blockSize);
    int position = 0;
    for (auto _ : state)
    {
        vocoder.setParameters (settings);
        vocoder.process (modulator.data() + position, carrier.data() + position, left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        // length is a multiple of 256, so position comes back to 0 exactly.
        position = (position + blockSize) % length;
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK (vocoderProcess)
    ->ArgNames ({ "bands", "rate" })
    ->Args ({ 16, 48000 })
    ->Args ({ 32, 48000 })
    ->Args ({ 16, 192000 })
    ->Args ({ 32, 192000 })
    ->Args ({ 32, 32000 })
    ->Unit (benchmark::kMicrosecond);
} // namespace
