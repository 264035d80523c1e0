#include "engine/KestralumAudioProcessor.h"
#include "engine/OfflineRenderer.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
// Renders a 60 s sung phrase at 48 kHz through "Init" as an export does (processor built,
// file read and written); "rt" is audio seconds per wall-clock second.
void offlineRendererInit (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int seconds = 60;

    std::vector<double> notes ((size_t) (sampleRate * seconds));
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i] = 55.0 + (double) ((i / 24000) % 8); // a new note every half second
    const auto voice = kestralum::test::makeSungPhrase (notes, sampleRate, 0.5f);

    juce::TemporaryFile input (".wav"), output (".wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (input.getFile()), sampleRate, 1, 24, {}, 0));
        const float* channels[1] = { voice.data() };
        writer->writeFromFloatArrays (channels, 1, (int) voice.size());
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const kestralum::OfflineRenderer::Job job { input.getFile(), output.getFile(), {} };
    for (auto _ : state)
    {
        kestralum::KestralumAudioProcessor processor (false);
        juce::String message;
        if (! kestralum::OfflineRenderer::renderFileThroughProcessor (job, processor, formats, nullptr, {}, message))
            state.SkipWithError (message.toRawUTF8());
    }
    state.counters["rt"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (offlineRendererInit)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace
