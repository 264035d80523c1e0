#include "engine/fileio/Mp3Reader.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace kestralum
{
namespace
{
// A frame's data may begin in the frames before it (255 bytes back at MPEG-2 rates, which at
// 8 kbit/s is 24 frames): a seek decodes that many before its target, so the samples come
// out as reading through gives them.
constexpr long framesDecodedBeforeASeek = 32;

// The decoder asks for a frame's header and body apart: its reads come from a buffer, so a
// scan of a long file does not make two system calls for every frame.
constexpr int readBufferBytes = 4096;

// Frames the seek index holds at most: a 512 KiB index.
constexpr long indexEntries = 65536;
} // namespace

// The decoder reads through the same stream that was checked, never through the file's name.
ssize_t Mp3Reader::readFromStream (void* handle, void* destination, size_t bytes)
{
    auto& reader = *static_cast<Mp3Reader*> (handle);
    auto* dest = static_cast<char*> (destination);
    size_t done = 0;
    while (done < bytes)
    {
        const auto offset = reader.readPosition - reader.bufferStart;
        if (offset < 0 || offset >= reader.bufferFill)
        {
            reader.input->setPosition (reader.readPosition);
            reader.bufferStart = reader.readPosition;
            reader.bufferFill = std::max (0, reader.input->read (reader.readBuffer.data(), (int) reader.readBuffer.size()));
            if (reader.bufferFill == 0)
                break;
            continue;
        }
        const auto part = std::min<juce::int64> ((juce::int64) (bytes - done), reader.bufferFill - offset);
        std::memcpy (dest + done, reader.readBuffer.data() + offset, (size_t) part);
        done += (size_t) part;
        reader.readPosition += part;
    }
    return (ssize_t) done;
}

off_t Mp3Reader::seekInStream (void* handle, off_t offset, int whence)
{
    auto& reader = *static_cast<Mp3Reader*> (handle);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += reader.readPosition;
    else if (whence == SEEK_END)
        target += reader.input->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0)
        return -1;
    reader.readPosition = target;
    return (off_t) target;
}

namespace
{
bool libraryReady()
{
    static const bool ready = mpg123_init() == MPG123_OK; // a no-op in current versions, once in older ones
    return ready;
}
} // namespace

Mp3Reader::Mp3Reader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "MP3 file")
{
    usesFloatingPointData = true;
    bitsPerSample = 32;
    if (! open() && decoder != nullptr)
    {
        mpg123_delete (decoder);
        decoder = nullptr;
    }
}

Mp3Reader::~Mp3Reader()
{
    if (decoder != nullptr)
        mpg123_delete (decoder); // closes the decoder's use of the stream; the base class deletes it
}

bool Mp3Reader::open()
{
    if (input == nullptr || ! libraryReady())
        return false;
    readBuffer.resize (readBufferBytes);
    int error = MPG123_OK;
    decoder = mpg123_new (nullptr, &error);
    if (decoder == nullptr)
        return false;

    long rate = 0;
    int channels = 0;
    if (! start (true, rate, channels))
        return false;

    // The gapless tag's own frame count, read before the count of the frames themselves.
    const auto claimedFrames = mpg123_framelength (decoder);
    long encoderDelay = -1, encoderPadding = -1;
    mpg123_getstate (decoder, MPG123_ENC_DELAY, &encoderDelay, nullptr);
    mpg123_getstate (decoder, MPG123_ENC_PADDING, &encoderPadding, nullptr);

    // The length is what the frames hold, counted header by header: a Xing frame's count or
    // a guess from the first frame's bit rate is only a claim.
    if (mpg123_scan (decoder) != MPG123_OK)
        return false;
    auto frames = (juce::int64) mpg123_length (decoder);

    // A tag whose count is not what the file holds puts the decoder's trim of the padding at
    // its claimed end, in the middle of the audio. Its delay and padding still hold for this
    // stream: they are trimmed here, from the decode of every frame.
    if (encoderDelay >= 0 && encoderPadding >= 0 && claimedFrames != mpg123_framelength (decoder))
    {
        if (! start (false, rate, channels) || mpg123_scan (decoder) != MPG123_OK)
            return false;
        constexpr long layer3DecoderDelay = 529;
        const auto decodedFrames = (juce::int64) mpg123_length (decoder);
        framesSkipped = encoderDelay + layer3DecoderDelay;
        frames = std::max<juce::int64> (0, decodedFrames - encoderDelay - encoderPadding);
    }
    if (frames < 0 || mpg123_seek (decoder, (off_t) framesSkipped, SEEK_SET) != (off_t) framesSkipped)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    lengthInSamples = frames;
    decodedUpTo = 0;
    return true;
}

bool Mp3Reader::start (bool gapless, long& rate, int& channels)
{
    mpg123_close (decoder);
    readPosition = 0;

    // Float samples at the file's own rate; tags skipped by seeking, never read into memory;
    // an index of the frames' places for seeks (every frame up to hours of audio, then every
    // second one and so on, as the decoder thins it out to keep its size).
    const long flags = MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_SKIP_ID3V2 | (gapless ? MPG123_GAPLESS : 0);
    if (mpg123_param (decoder, MPG123_FLAGS, flags, 0.0) != MPG123_OK
        || mpg123_param (decoder, MPG123_INDEX_SIZE, indexEntries, 0.0) != MPG123_OK
        || mpg123_param (decoder, MPG123_PREFRAMES, framesDecodedBeforeASeek, 0.0) != MPG123_OK
        || mpg123_format_none (decoder) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (decoder, readFromStream, seekInStream, nullptr) != MPG123_OK
        || mpg123_open_handle (decoder, this) != MPG123_OK)
        return false;

    int encoding = 0;
    if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
        return false;

    // A later frame with other channels is converted to these rather than changing the file.
    mpg123_format_none (decoder);
    mpg123_format (decoder, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);
    return true;
}

bool Mp3Reader::moveTo (juce::int64 frame)
{
    if (frame == decodedUpTo)
        return true;
    const auto reached = mpg123_seek (decoder, (off_t) (frame + framesSkipped), SEEK_SET);
    decodedUpTo = reached < 0 ? -1 : (juce::int64) reached - framesSkipped;
    return decodedUpTo == frame;
}

bool Mp3Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    const auto clear = [&] (int from) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + from,
                             numSamples - from, 0.0f);
    };
    if (decoder == nullptr || numSamples <= 0)
    {
        clear (0);
        return decoder != nullptr;
    }

    const int channels = (int) numChannels;
    constexpr int maxEmptyReads = 1024; // a decoder that gives nothing and no end is not waited on for ever
    int done = 0, emptyReads = 0;
    bool ok = true;
    if (startSampleInFile < lengthInSamples && moveTo (startSampleInFile))
    {
        interleaved.resize ((size_t) std::max (numSamples, 1) * (size_t) channels);
        const int available = (int) std::min<juce::int64> (numSamples, lengthInSamples - startSampleInFile);
        while (done < available)
        {
            size_t bytes = 0;
            const auto wanted = (size_t) (available - done) * (size_t) channels * sizeof (float);
            const int result = mpg123_read (decoder, interleaved.data(), wanted, &bytes);
            const int got = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                {
                    auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                    for (int i = 0; i < got; ++i)
                        dest[i] = c < channels ? interleaved[(size_t) (i * channels + c)] : 0.0f;
                }
            done += got;
            decodedUpTo += got;
            if (result == MPG123_DONE || (got == 0 && result == MPG123_OK && ++emptyReads > maxEmptyReads))
                break;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            {
                ok = false;
                decodedUpTo = -1; // the next read seeks afresh
                break;
            }
        }
    }
    else if (startSampleInFile < lengthInSamples)
    {
        ok = false;
    }
    if (done < numSamples)
        clear (done);
    return ok;
}

} // namespace kestralum
