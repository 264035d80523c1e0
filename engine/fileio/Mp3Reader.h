#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;

namespace kestralum
{

// Decodes MPEG audio (Layers I, II and III; MPEG-1, 2 and 2.5; free format included) with
// libmpg123. Its length is counted from every frame header before it is reported, never
// taken from a header's claim, and gapless files lose the encoder's delay and padding as
// their tag describes. Seeks go through the index of frames made by that count and land
// on the same samples as reading through.
class Mp3Reader : public juce::AudioFormatReader
{
public:
    // Reads from stream, which it owns as the base class does; see isOpen.
    explicit Mp3Reader (juce::InputStream* stream);
    ~Mp3Reader() override;

    // False when the stream holds no decodable MPEG audio.
    bool isOpen() const noexcept { return decoder != nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    static ssize_t readFromStream (void* handle, void* destination, size_t bytes);
    static off_t seekInStream (void* handle, off_t offset, int whence);

    bool open();
    bool start (bool gapless, long& rate, int& channels);
    bool moveTo (juce::int64 frame);

    mpg123_handle_struct* decoder = nullptr;
    juce::int64 decodedUpTo = 0;   // the frame the decoder gives next
    juce::int64 framesSkipped = 0; // the decoder's frames before the file's first, when trimmed here
    std::vector<float> interleaved;
    std::vector<char> readBuffer;
    juce::int64 bufferStart = 0, bufferFill = 0; // the bytes of the stream the buffer holds
    juce::int64 readPosition = 0;                // where the decoder reads next

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3Reader)
};

} // namespace kestralum
