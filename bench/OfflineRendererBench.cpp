#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/OfflineRenderer.h"
#include "presets/PresetManager.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MemoryBlock stateOfPreset (int index)
{
    kestralum::KestralumAudioProcessor processor (false);
    processor.presetManager->loadPreset (index);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// The factory preset that costs the most CPU on a sung phrase.
int heaviestFactoryPreset (const std::vector<float>& voice, double sampleRate)
{
    int heaviest = 0;
    double longest = 0.0;
    for (int index = 0; index < 105; ++index)
    {
        kestralum::KestralumAudioProcessor processor (false);
        processor.presetManager->loadPreset (index);
        processor.prepareToPlay (sampleRate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int block = 0; block < (int) sampleRate / 512; ++block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, voice.data() + block * 512, 512);
            processor.processBlock (buffer, midi);
        }
        const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (elapsed > longest)
        {
            longest = elapsed;
            heaviest = index;
        }
    }
    return heaviest;
}

constexpr double sampleRate = 48000.0;
constexpr int seconds = 60;

const std::vector<float>& sungMinute()
{
    static const auto voice = [] {
        std::vector<double> notes ((size_t) (sampleRate * seconds));
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i] = 55.0 + (double) ((i / 24000) % 8); // a new note every half second
        return kestralum::test::makeSungPhrase (notes, sampleRate, 0.5f);
    }();
    return voice;
}

// "Init" for argument 0, else the heaviest factory preset, chosen once so that every
// benchmark of the run measures the same one.
int presetFor (const benchmark::State& state)
{
    static const int heaviest = heaviestFactoryPreset (sungMinute(), sampleRate);
    return state.range (0) == 0 ? 0 : heaviest;
}

void labelWithPreset (benchmark::State& state, int preset)
{
    kestralum::KestralumAudioProcessor named (false);
    state.SetLabel (named.presetManager->presets[(size_t) preset].name.toStdString());
}

// Renders a 60 s sung phrase at 48 kHz as an export does (processor built, file read and
// written), through "Init" (argument 0) or the heaviest factory preset (argument 1);
// "rt" is audio seconds per wall-clock second.
void offlineRenderer (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto& voice = sungMinute();

    juce::TemporaryFile input (".wav"), output (".wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (input.getFile()), sampleRate, 1, 24, {}, 0));
        const float* channels[1] = { voice.data() };
        writer->writeFromFloatArrays (channels, 1, (int) voice.size());
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int preset = presetFor (state);
    const kestralum::OfflineRenderer::Job job { input.getFile(), output.getFile(), stateOfPreset (preset) };
    labelWithPreset (state, preset);
    for (auto _ : state)
    {
        kestralum::KestralumAudioProcessor processor (false);
        juce::String message;
        if (! kestralum::OfflineRenderer::renderFileThroughProcessor (job, processor, formats, nullptr, {}, message))
            state.SkipWithError (message.toRawUTF8());
    }
    state.counters["rt"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (offlineRenderer)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// What the render above costs at least: the same processing of the same minute in the same
// blocks, from memory and without files; the difference is the render's own cost.
void offlineRendererProcessingOnly (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto& voice = sungMinute();
    const int preset = presetFor (state);
    const auto presetState = stateOfPreset (preset);
    labelWithPreset (state, preset);

    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        kestralum::KestralumAudioProcessor processor (false);
        processor.setStateInformation (presetState.getData(), (int) presetState.getSize());
        processor.prepareToPlay (sampleRate, blockSize);
        const int total = (int) voice.size() + processor.getLatencySamples();
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            const int fromFile = std::clamp ((int) voice.size() - start, 0, n);
            buffer.clear();
            if (fromFile > 0)
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, voice.data() + start, fromFile);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            processor.processBlock (view, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    state.counters["rt"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (offlineRendererProcessingOnly)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace
