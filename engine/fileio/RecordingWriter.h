#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestralum
{

// A recording's writer that keeps the file usable while it grows: each flush has the format's
// writer bring its header up to date (a WAV file's sizes) and hands the stream's buffer to the
// system, so a process that dies mid-take leaves all but the last moments readable.
class RecordingWriter : public juce::AudioFormatWriter
{
public:
    // stream is the one the format's writer owns and writes.
    RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> formatWriter, juce::OutputStream& stream);
    ~RecordingWriter() override;

    bool write (const int** samples, int numSamples) override;
    bool flush() override;

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::OutputStream& output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingWriter)
};

} // namespace kestralum
