#pragma once

#include "engine/fileio/DecodedEndFinder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace kestralum
{

class AudioFileInputStream;

// The framework's file reader source with a looping switch that the message thread may flip
// while the read-ahead thread and the audio thread are reading it. The base class's own flag
// stays off; the wrap to the start of the file is done here.
//
// Given the stream a compressed file is decoded from, it also finds where the audio really
// ends when the header claimed more, and from then on reports that length (and loops there).
class LoopingReaderSource : public juce::AudioFormatReaderSource
{
public:
    // Takes ownership of fileReader; input, when given, is the stream fileReader decodes.
    explicit LoopingReaderSource (juce::AudioFormatReader* fileReader, AudioFileInputStream* input = nullptr);

    void setLooping (bool shouldLoop) override { looping.store (shouldLoop); }
    bool isLooping() const override { return looping.load(); }
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return length.load(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    void readPart (const juce::AudioSourceChannelInfo& info, juce::int64 position);

    std::atomic<bool> looping { false };
    std::atomic<juce::int64> length;
    AudioFileInputStream* const input;
    DecodedEndFinder endFinder;

    JUCE_DECLARE_NON_COPYABLE (LoopingReaderSource)
};

} // namespace kestralum
