#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestralum
{

// Reads an Ogg Vorbis file by counting the frames its decoder gives, not by the positions its
// pages state: the framework's reader seeks to wherever a page's stated position says it is,
// so a file whose positions lie plays, shows and exports looping fragments. Read straight on,
// the file gives what it holds and ends where its decoder ends; a seek trusts the stated
// positions only while every one met so far agreed with the count, and otherwise decodes
// from the start.
class VorbisFileReader : public juce::AudioFormatReader
{
public:
    // Takes the stream; null (the stream deleted) when it holds no Vorbis audio.
    static std::unique_ptr<VorbisFileReader> open (juce::InputStream* input);

    ~VorbisFileReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    explicit VorbisFileReader (juce::InputStream* input);
    bool startDecoder();
    void seekTo (juce::int64 position);
    int decode (float* const* dest, int numDest, int offset, int numSamples);

    std::unique_ptr<Decoder> decoder;
    juce::int64 decoded = 0;  // frames the decoder has given since its start
    bool ended = false;        // the decoder has nothing more: past this is silence
    bool positionsAgree = true; // every stated position met so far matched the count

    JUCE_DECLARE_NON_COPYABLE (VorbisFileReader)
};

} // namespace kestralum
