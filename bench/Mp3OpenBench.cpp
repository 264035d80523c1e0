// Opening a ten-minute MP3 and reading its first audio, as a load does before playback can
// start: with the framework's reader and with ours, which counts every frame first.
#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/Mp3AudioFormat.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double minutes = 10.0;

// A ten-minute file made of a short committed file's frames, over and over (each copy
// begins without reaching into the one before it).
juce::File tenMinutesOf (const char* fixture, double fixtureSeconds)
{
    const juce::File source (juce::String (KESTRALUM_TEST_FIXTURES) + "/" + fixture);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kestralum-bench-" + source.getFileNameWithoutExtension() + "-10min.mp3");
    juce::MemoryBlock bytes;
    if (! source.loadFileAsData (bytes))
        return {};
    juce::MemoryOutputStream out;
    for (int copy = 0; copy < (int) std::ceil (minutes * 60.0 / fixtureSeconds); ++copy)
        out.write (bytes.getData(), bytes.getSize());
    return file.replaceWithData (out.getData(), out.getDataSize()) ? file : juce::File();
}

void openAndReadFirstAudio (benchmark::State& state, const juce::File& file, bool frameworkReader)
{
    if (file == juce::File())
    {
        state.SkipWithError ("the committed MP3 fixture is missing");
        return;
    }
    juce::AudioFormatManager formats;
    if (frameworkReader)
        formats.registerFormat (new juce::MP3AudioFormat(), true);
    else
        kestralum::Mp3AudioFormat::registerReadableFormats (formats);

    juce::AudioBuffer<float> start (2, 16384); // what a load reads before it returns
    double lengthSeconds = 0.0;
    for (auto _ : state)
    {
        auto opened = kestralum::AudioFileOpener::open (formats, file);
        if (opened.reader == nullptr)
        {
            state.SkipWithError ("the file did not open");
            return;
        }
        opened.reader->read (&start, 0, start.getNumSamples(), 0, true, true);
        lengthSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
        benchmark::DoNotOptimize (start.getReadPointer (0));
    }
    state.counters["length_s"] = lengthSeconds;
    // Seconds of the file per second spent opening it.
    state.counters["rt"] = benchmark::Counter (minutes * 60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

const juce::File& cbrFile()
{
    static const auto file = tenMinutesOf ("tone-then-silence.mp3", 4.032);
    return file;
}

const juce::File& vbrFile()
{
    static const auto file = tenMinutesOf ("mp3/vbr-no-xing.mp3", 3.03);
    return file;
}

void BM_Mp3OpenCbrTenMinutesFrameworkReader (benchmark::State& state) { openAndReadFirstAudio (state, cbrFile(), true); }
void BM_Mp3OpenCbrTenMinutes (benchmark::State& state) { openAndReadFirstAudio (state, cbrFile(), false); }
void BM_Mp3OpenVbrTenMinutesFrameworkReader (benchmark::State& state) { openAndReadFirstAudio (state, vbrFile(), true); }
void BM_Mp3OpenVbrTenMinutes (benchmark::State& state) { openAndReadFirstAudio (state, vbrFile(), false); }
} // namespace

BENCHMARK (BM_Mp3OpenCbrTenMinutesFrameworkReader)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Mp3OpenCbrTenMinutes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Mp3OpenVbrTenMinutesFrameworkReader)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Mp3OpenVbrTenMinutes)->Unit (benchmark::kMillisecond);
