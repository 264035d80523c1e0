/*
 * Times the whole processor on preset 0 with correction on, feeding a looping two-second sung
 * phrase at 48 kHz in 256-sample blocks. One case adds synth and vocoder blend and a held
 * four-note chord. Parameters are set before prepareToPlay. Note-ons go only into the first
 * processed block, after which the MIDI buffer stays empty.
 */
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

void setParameter (kestralum::KestralumAudioProcessor& processor, const char* id, float value)
{
    // getParameter returns null for an unknown id, which is skipped.
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The whole processor on "Init" with correction on, fed two seconds of a sung vowel in a loop;
// extra settings and held notes on top. Reports "rt" as audio seconds processed per CPU second.
void runVoiceChain (benchmark::State& state, const std::vector<std::pair<const char*, float>>& settings,
                    const std::vector<int>& heldNotes)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    kestralum::KestralumAudioProcessor processor;
    processor.presetManager->loadPreset (0);
    setParameter (processor, "correction", 1.0f);
    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto voice = kestralum::test::makeSungPhrase (
        [] {
            // Two seconds of per-sample contour: the first half at 57.3, the second at 61.6, so
            // the phrase steps once midway.
            std::vector<double> contour (2 * (size_t) sampleRate);
            for (size_t i = 0; i < contour.size(); ++i)
                contour[i] = i < contour.size() / 2 ? 57.3 : 61.6;
            return contour;
        }(),
        sampleRate);
    // Rounds the phrase down to whole blocks so no copy runs past its end; a 96000-sample phrase
    // gives 375 blocks.
    const int loopLength = (int) voice.size() / blockSize * blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int note : heldNotes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    int position = 0;
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, voice.data() + position, blockSize);
        buffer.copyFrom (1, 0, voice.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        // No note-off is ever sent, so the chord stays held for the rest of the run instead of
        // retriggering each block.
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + blockSize) % loopLength;
    }
    state.counters["rt"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                               benchmark::Counter::kIsRate);
}

void voiceChainInitCorrection (benchmark::State& state) { runVoiceChain (state, {}, {}); }
BENCHMARK (voiceChainInitCorrection)->Unit (benchmark::kMicrosecond);

void voiceChainWithVocoderAndSynth (benchmark::State& state)
{
    runVoiceChain (state, { { "synthBlend", 0.5f }, { "vocMix", 0.5f } }, { 48, 55, 60, 64 });
}
BENCHMARK (voiceChainWithVocoderAndSynth)->Unit (benchmark::kMicrosecond);
} // namespace
