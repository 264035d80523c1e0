#pragma once

#include "engine/fileio/DecodedEndFinder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kestralum
{

class AudioFileInputStream;

// Plays a file reader as a source, with a looping switch that the message thread may flip
// while the read-ahead thread and the audio thread are reading it.
//
// Given the stream a compressed file is decoded from, it also finds where the audio really
// ends when the header claimed more, and from then on reports that length (and loops there).
// A decoder asked for audio it does not hold may be left unable to seek (FLAC's decoder
// after a seek past its end): given a way to open the file again, a decoder that gave only
// silence is replaced by a fresh one before it is asked to go anywhere but straight on.
class LoopingReaderSource : public juce::PositionableAudioSource
{
public:
    // A fresh reader of the same file and the stream it decodes (owned by the reader), or none.
    using Reopen = std::function<std::unique_ptr<juce::AudioFormatReader> (AudioFileInputStream*& input)>;

    // Takes ownership of fileReader; input, when given, is the stream fileReader decodes.
    explicit LoopingReaderSource (juce::AudioFormatReader* fileReader, AudioFileInputStream* input = nullptr,
                                  Reopen reopen = {}, bool lengthIsExact = false);

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void setLooping (bool shouldLoop) override { looping.store (shouldLoop); }
    bool isLooping() const override { return looping.load(); }
    void setNextReadPosition (juce::int64 newPosition) override { nextPosition.store (newPosition); }
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return length.load(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Any thread: the length is what decoded (its end was found, or sound was decoded up to
    // the length claimed) rather than a claim.
    bool isLengthMeasured() const noexcept { return lengthMeasured.load(); }

private:
    void readPart (const juce::AudioSourceChannelInfo& info, juce::int64 position);

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::atomic<bool> looping { false };
    std::atomic<juce::int64> nextPosition { 0 };
    std::atomic<juce::int64> length;
    std::atomic<bool> lengthMeasured;
    AudioFileInputStream* input;
    const Reopen reopen;
    DecodedEndFinder endFinder;

    // Reading thread only.
    juce::int64 readerNext = 0; // where the reader would go on from without a seek
    bool gaveOnlySilence = false;

    JUCE_DECLARE_NON_COPYABLE (LoopingReaderSource)
};

} // namespace kestralum
