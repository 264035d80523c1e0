/*
 * Wraps libvorbisfile as a JUCE reader whose position is the count of frames actually decoded. The
 * callbacks let vorbisfile read, seek and tell on the reader's InputStream, and a fresh decoder
 * always opens from byte 0 with the count at zero. Each decode advances the count and checks it
 * against vorbisfile's stated position. A mismatch permanently turns later seeks into a restart
 * plus forward decoding. Reads outside what the decoder yields, before frame 0 or after its end,
 * come out as silence.
 */
#include "engine/fileio/VorbisFileReader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestralum
{
namespace
{
size_t readCallback (void* ptr, size_t size, size_t count, void* source)
{
    // A zero size would divide by zero below. The request is capped at INT_MAX bytes because
    // InputStream::read takes an int, and a negative result counts as zero bytes; a trailing
    // partial element is dropped by the division.
    if (size == 0)
        return 0;
    const auto bytes = (int) std::min<size_t> (size * count, (size_t) std::numeric_limits<int>::max());
    return (size_t) std::max (0, static_cast<juce::InputStream*> (source)->read (ptr, bytes)) / size;
}

int seekCallback (void* source, ogg_int64_t offset, int whence)
{
    auto* input = static_cast<juce::InputStream*> (source);
    // SEEK_SET uses offset as given; the other two are made absolute, e.g. SEEK_END with offset
    // -10 on a 1000-byte stream goes to byte 990.
    if (whence == SEEK_CUR)
        offset += input->getPosition();
    else if (whence == SEEK_END)
        offset += input->getTotalLength();
    // vorbisfile expects 0 for success and -1 for failure.
    return input->setPosition (offset) ? 0 : -1;
}

long tellCallback (void* source) { return (long) static_cast<juce::InputStream*> (source)->getPosition(); }

// Damage decodes as a gap (a hole) and then goes on; this many in a row is no stream at all.
constexpr int maxHolesInARow = 64;
} // namespace

struct VorbisFileReader::Decoder
{
    OggVorbis_File file {};
    // ov_clear runs whenever a Decoder goes, whether startDecoder replaces it or the reader is
    // destroyed.
    ~Decoder() { ov_clear (&file); }
};

VorbisFileReader::VorbisFileReader (juce::InputStream* inputStream)
    : juce::AudioFormatReader (inputStream, juce::OggVorbisAudioFormat().getFormatName())
{
    // Samples are delivered as floats stored in the int channel buffers, which readSamples
    // reinterprets; bitsPerSample is only what the reader reports.
    usesFloatingPointData = true;
    bitsPerSample = 16;
}

VorbisFileReader::~VorbisFileReader() = default;

std::unique_ptr<VorbisFileReader> VorbisFileReader::open (juce::InputStream* inputStream)
{
    // Built with new because the constructor is private, so make_unique cannot reach it.
    std::unique_ptr<VorbisFileReader> reader (new VorbisFileReader (inputStream));
    if (! reader->startDecoder())
        return nullptr; // the reader deletes the stream

    auto& file = reader->decoder->file;
    const auto* info = ov_info (&file, -1);
    if (info == nullptr || info->channels <= 0)
        return nullptr;
    reader->numChannels = (unsigned int) info->channels;
    reader->sampleRate = (double) info->rate;
    // ov_pcm_total returns a negative error code when it cannot tell, which becomes 0 here.
    reader->lengthInSamples = std::max<juce::int64> (0, ov_pcm_total (&file, -1)); // a claim until decoded
    return reader;
}

bool VorbisFileReader::startDecoder()
{
    // The old decoder is closed before anything can fail. A failed restart leaves no decoder, and
    // decode, seekTo and readSamples then produce only silence.
    decoder.reset();
    decoded = 0;
    ended = false;
    // vorbisfile starts reading from wherever the stream stands, so it is rewound first.
    if (! input->setPosition (0))
        return false;
    auto fresh = std::make_unique<Decoder>();
    const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
    // The stream goes in as vorbisfile's datasource with no close callback, so vorbisfile never
    // closes the stream the base reader owns.
    if (ov_open_callbacks (input, &fresh->file, nullptr, 0, callbacks) != 0)
    {
        fresh->file = {}; // a failed open has cleared what it made
        return false;
    }
    decoder = std::move (fresh);
    return true;
}

void VorbisFileReader::seekTo (juce::int64 position)
{
    // The stated position is used only while every one so far has matched the count; on success
    // the count simply takes the target.
    if (decoder != nullptr && positionsAgree && ov_pcm_seek (&decoder->file, position) == 0)
    {
        decoded = position;
        ended = false;
        return;
    }

    // From the start, counting: the only position known for sure.
    if (position < decoded || decoder == nullptr)
        startDecoder();
    // Forward from the current count, decoding goes on without a restart; backwards, or with no
    // decoder, it restarts at 0. E.g. decoded 1000 and position 5000 decodes and drops 4000
    // frames. numDest is 0, so discard only gives the pointer array a target.
    float discard[1];
    while (decoder != nullptr && ! ended && decoded < position)
    {
        float* const skip[] = { discard };
        // At most 65536 frames per call; a call that returns 0 means the decoder has ended or is
        // gone, which ends the loop.
        if (decode (skip, 0, 0, (int) std::min<juce::int64> (position - decoded, 1 << 16)) == 0)
            break;
    }
}

int VorbisFileReader::decode (float* const* dest, int numDest, int offset, int numSamples)
{
    // holes counts consecutive OV_HOLE results; any call that yields frames resets it.
    int done = 0, holes = 0;
    while (done < numSamples && ! ended && decoder != nullptr)
    {
        float** pcm = nullptr;
        int link = 0;
        // ov_read_float returns up to the frames asked for as per-channel pointers into
        // vorbisfile's own buffers, and link says which logical stream they came from.
        const auto got = ov_read_float (&decoder->file, &pcm, numSamples - done, &link);
        // On the 64th hole in a row this test fails, and since OV_HOLE is negative the branch
        // below marks the decoder ended.
        if (got == OV_HOLE && ++holes < maxHolesInARow)
            continue;
        if (got <= 0)
        {
            ended = true;
            break;
        }
        holes = 0;

        // Chained streams may change channel count between links, so the count is taken from this
        // link; destination channels beyond it are zeroed.
        const auto* info = ov_info (&decoder->file, link);
        const int channels = info != nullptr ? info->channels : 0;
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
            {
                if (c < channels)
                    std::memcpy (dest[c] + offset + done, pcm[c], sizeof (float) * (size_t) got);
                else
                    std::memset (dest[c] + offset + done, 0, sizeof (float) * (size_t) got);
            }
        done += (int) got;
        decoded += got;

        // Once a stated position disagrees with the count, no stated position is sought again.
        positionsAgree = positionsAgree && ov_pcm_tell (&decoder->file) == decoded;
    }
    return done;
}

bool VorbisFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    static_assert (sizeof (int) == sizeof (float));
    // Because usesFloatingPointData is set, the int buffers carry float bit patterns; the
    // static_assert checks the two types are the same size.
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);
    int done = 0;
    if (startSampleInFile < 0)
    {
        // Frames before 0 are silence, e.g. start -100 for 512 frames zeroes 100 and decodes the
        // other 412 from frame 0.
        done = (int) std::min<juce::int64> (numSamples, -startSampleInFile);
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr)
                std::memset (dest[c] + startOffsetInDestBuffer, 0, sizeof (float) * (size_t) done);
    }

    // Past the decoder's end there is nothing to seek to: it is never asked there again.
    const auto position = startSampleInFile + done;
    // A seek is needed when the count is elsewhere, except when the decoder has ended and the
    // position is at or past its end, which simply stays silent.
    if (position != decoded && ! (ended && position >= decoded))
        seekTo (position);
    // Decoding happens only when the count sits exactly at the position; a seek that stopped
    // short, because the stream ended, leaves the whole request silent.
    if (position == decoded)
        done += decode (dest, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);

    // Whatever decode did not fill is zeroed, so a file read past its decoded end gives silence.
    for (int c = 0; c < numDestChannels; ++c)
        if (dest[c] != nullptr && done < numSamples)
            std::memset (dest[c] + startOffsetInDestBuffer + done, 0, sizeof (float) * (size_t) (numSamples - done));
    // Always true: damage and early ends are delivered as silence, not as failure.
    return true;
}

} // namespace kestralum
