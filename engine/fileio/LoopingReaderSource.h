#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace kestralum
{

// The framework's file reader source with a looping switch that the message thread may flip
// while the read-ahead thread and the audio thread are reading it. The base class's own flag
// stays off; the wrap to the start of the file is done here.
class LoopingReaderSource : public juce::AudioFormatReaderSource
{
public:
    // Takes ownership of fileReader.
    explicit LoopingReaderSource (juce::AudioFormatReader* fileReader);

    void setLooping (bool shouldLoop) override { looping.store (shouldLoop); }
    bool isLooping() const override { return looping.load(); }
    juce::int64 getNextReadPosition() const override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    std::atomic<bool> looping { false };

    JUCE_DECLARE_NON_COPYABLE (LoopingReaderSource)
};

} // namespace kestralum
