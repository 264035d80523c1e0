#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestralum
{

// Encodes a recording as Ogg Vorbis, as the framework's writer does, and on each flush puts
// what is encoded so far into a page of its own. The framework's writer holds packets back
// until a page is full, which for quiet or simple sound is many seconds: a recording cut off
// by a crash would lose them.
class OggVorbisRecordingWriter : public juce::AudioFormatWriter
{
public:
    // Null when the encoder refuses the rate or the channel count; destination is taken only on
    // success. quality runs from 0 to 1 (variable bit rate).
    static std::unique_ptr<OggVorbisRecordingWriter> create (juce::OutputStream* destination, double rate, int channels,
                                                             float quality);
    ~OggVorbisRecordingWriter() override;

    // The samples are floats (the writer reports floating-point data).
    bool write (const int** samples, int numSamples) override;
    bool flush() override;

private:
    struct Encoder;

    OggVorbisRecordingWriter (juce::OutputStream* destination, double rate, int channels, std::unique_ptr<Encoder> encoder);
    bool encodeWhatIsReady();
    bool writePending (bool force);

    std::unique_ptr<Encoder> encoder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OggVorbisRecordingWriter)
};

} // namespace kestralum
