/*
 * Supplies the shared pieces of the processor benchmarks: a synthetic sung line, preset loading by
 * index, a one-time search for the costliest factory preset, and a loop that drives a prepared
 * processor block by block under the benchmark library. The preset search builds a fresh processor
 * for each preset, times one second of the sung line through it, and caches the winning index in a
 * function-local static, so every benchmark in a run sees the same answer. runProcessor expects a
 * processor already prepared at the sample rate and block size it is given.
 */
#include "bench/BenchSupport.h"

#include "presets/PresetManager.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace kestralum::bench
{

std::vector<float> makeSungLine (double sampleRate, double seconds)
{
    // Contour values are in semitones, so the 0.3 vibrato depth below is the header's 30 cents.
    constexpr double notes[] = { 55.0, 59.0, 62.0, 67.0, 64.0, 60.0, 57.0, 52.0 };
    // One contour value per output sample, truncated, so 48000 Hz for 1.0 s gives 48000 entries.
    std::vector<double> contour ((size_t) (sampleRate * seconds));
    for (size_t i = 0; i < contour.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        // (size_t) (t * 2.0) % 8 moves to the next entry every half second and wraps after four
        // seconds; at t = 1.7 s the index is 3, giving 67.0.
        contour[i] = notes[(size_t) (t * 2.0) % 8] + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
    }
    return test::makeSungPhrase (contour, sampleRate, 0.5f);
}

void loadFactoryPreset (KestralumAudioProcessor& processor, int index)
{
    // Any negative index skips loading and keeps the processor's default parameters.
    if (index >= 0)
        processor.presetManager->loadPreset (index);
}

int heaviestFactoryPreset()
{
    // The lambda runs once per process, so every later call returns the cached index without
    // measuring again.
    static const int heaviest = []
    {
        // KESTRALUM_BENCH_PRESET names a preset to use instead, so that two builds compare like with like.
        if (const char* pinned = std::getenv ("KESTRALUM_BENCH_PRESET"))
        {
            // A processor is built only to read preset names; if none matches, the search falls
            // through to measuring.
            const KestralumAudioProcessor processor (false);
            const auto& presets = processor.presetManager->presets;
            for (size_t i = 0; i < presets.size(); ++i)
                if (presets[i].name == juce::String (pinned))
                    return (int) i;
        }

        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        const auto voice = makeSungLine (sampleRate, 1.0);
        const int count = (int) KestralumAudioProcessor (false).presetManager->presets.size();
        int index = 0;
        double longest = 0.0;
        for (int preset = 0; preset < count; ++preset)
        {
            // A fresh processor for each preset, so state left by the previous preset's run cannot
            // weigh on this one.
            KestralumAudioProcessor processor (false);
            if (! processor.presetManager->presets[(size_t) preset].isFactory)
                continue;
            processor.presetManager->loadPreset (preset);
            processor.prepareToPlay (sampleRate, blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            // Processor time rather than wall-clock time, so that other load on the machine counts less.
            const auto start = std::clock();
            // Only whole blocks are timed: 48000 / 512 gives 93 blocks, and the last 384 samples
            // are left out.
            for (int pos = 0; pos + blockSize <= (int) voice.size(); pos += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, voice.data() + pos, blockSize);
                processor.processBlock (buffer, midi);
            }
            const auto elapsed = (double) (std::clock() - start);
            // Strict comparison keeps the earlier preset on ties, and index 0 is returned if no
            // time exceeds zero.
            if (elapsed > longest)
            {
                longest = elapsed;
                index = preset;
            }
        }
        return index;
    }();
    return heaviest;
}

void runProcessor (benchmark::State& state, KestralumAudioProcessor& processor, const std::vector<float>& input,
                   double sampleRate, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Rounds the length down to whole blocks so a copy never reads past the end; 100000 samples at
    // 512 gives 99840.
    const int length = (int) input.size() / blockSize * blockSize;
    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + blockSize) % length;
    }
    // Each iteration stands for blockSize / sampleRate seconds of audio, and kIsRate divides the
    // total by the measured time.
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}

} // namespace kestralum::bench
