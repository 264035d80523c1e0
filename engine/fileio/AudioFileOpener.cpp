#include "engine/fileio/AudioFileOpener.h"

#include "engine/fileio/AudioFileInputStream.h"
#include "engine/common/AudioMath.h"
#include "engine/fileio/FileSampleRate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestralum
{
namespace
{
constexpr juce::uint32 fourCC (const char* name) noexcept
{
    return (juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
           | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24);
}

bool readAt (AudioFileInputStream& stream, juce::int64 position, void* dest, int numBytes)
{
    stream.setPosition (position);
    return stream.read (dest, numBytes) == numBytes;
}

// Where a RIFF or RF64 WAV file's audio lies, found the way the framework's reader walks its
// chunks. A chunk other than the audio that runs past the end of the file is damage: before
// the audio it hides it (the reader would jump past it), after the audio it is cut off, as
// the reader can loop for ever on the missing bytes of some metadata.
struct WavLayout
{
    bool damaged = false;
    juce::int64 dataStart = -1;
    juce::int64 readableEnd = 0;
};

WavLayout scanWavChunks (AudioFileInputStream& stream)
{
    const auto size = stream.getFileSize();
    WavLayout layout;
    layout.readableEnd = size;

    juce::uint8 head[12];
    if (! readAt (stream, 0, head, 12) || juce::ByteOrder::littleEndianInt (head + 8) != fourCC ("WAVE"))
        return layout;

    const auto kind = juce::ByteOrder::littleEndianInt (head);
    juce::uint64 end = 0;
    juce::int64 position = 12, rf64DataLength = 0;
    if (kind == fourCC ("RIFF"))
    {
        end = (juce::uint64) juce::ByteOrder::littleEndianInt (head + 4) + 8;
    }
    else if (kind == fourCC ("RF64"))
    {
        juce::uint8 ds64[28];
        if (! readAt (stream, 12, ds64, 28) || juce::ByteOrder::littleEndianInt (ds64) != fourCC ("ds64"))
            return layout;
        const auto length = juce::ByteOrder::littleEndianInt (ds64 + 4);
        if (length < 28)
            return layout;
        end = (juce::uint64) juce::ByteOrder::littleEndianInt64 (ds64 + 8) + 8;
        rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        position = 20 + (juce::int64) length + (length & 1);
    }
    else
    {
        return layout;
    }

    while ((juce::uint64) position < end && position < size)
    {
        juce::uint8 header[8];
        if (! readAt (stream, position, header, 8))
            break; // a partial header: the reader stops there too

        const bool isData = juce::ByteOrder::littleEndianInt (header) == fourCC ("data");
        juce::uint64 body = juce::ByteOrder::littleEndianInt (header + 4);
        if (isData)
        {
            layout.dataStart = position + 8;
            if (rf64DataLength > 0)
                body = (juce::uint64) rf64DataLength;
        }
        body += body & 1;

        if (body > (juce::uint64) (size - position - 8))
        {
            if (! isData)
            {
                if (layout.dataStart < 0)
                    layout.damaged = true;
                else
                    layout.readableEnd = position;
            }
            break;
        }
        position += 8 + (juce::int64) body;
    }
    return layout;
}

// False when a decoded sample is not a number or far beyond full scale: what a decoder makes
// of bytes that only look like its format. Stored samples are left as they are, for the
// engine's input guard, as a single bad sample in a float file is no reason to refuse it.
bool startDecodesToSound (juce::AudioFormatReader& reader)
{
    if (! reader.usesFloatingPointData)
        return true; // whole numbers cannot leave full scale

    const auto frames = (int) std::min<juce::int64> (reader.lengthInSamples, AudioFileOpener::probeFrames);
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min (block, frames - start);
        buffer.clear();
        if (! reader.read (&buffer, 0, n, start, true, true))
            return false;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                if (! (std::abs (buffer.getSample (c, i)) <= maxUsableSample)) // also catches NaN
                    return false;
    }
    return true;
}

// True when the reader gives the samples as stored, so their count follows from the bytes.
bool storedAsPcm (juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    return ! format.isCompressed() && reader.getFormatName() == format.getFormatName();
}

// The most frames the bytes on disk can hold; the header's claim may be far more.
juce::int64 framesTheFileCanHold (bool pcm, const juce::AudioFormatReader& reader, const AudioFileInputStream& stream,
                                  const WavLayout& wav)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    const auto size = stream.getFileSize();
    if (! pcm || bytesPerFrame <= 0)
        return size > std::numeric_limits<juce::int64>::max() / AudioFileOpener::maxCompressedFramesPerByte
                   ? std::numeric_limits<juce::int64>::max()
                   : size * AudioFileOpener::maxCompressedFramesPerByte;

    const auto dataStart = wav.dataStart >= 0 ? wav.dataStart : 0;
    return std::max<juce::int64> (0, wav.readableEnd - dataStart) / bytesPerFrame;
}

AudioFileOpener::Problem problemFor (AudioFileInputStream::OpenResult result) noexcept
{
    switch (result)
    {
        case AudioFileInputStream::OpenResult::notFound: return AudioFileOpener::Problem::notFound;
        case AudioFileInputStream::OpenResult::notRegularFile: return AudioFileOpener::Problem::notRegularFile;
        case AudioFileInputStream::OpenResult::cannotOpen: return AudioFileOpener::Problem::cannotOpen;
        case AudioFileInputStream::OpenResult::opened: break;
    }
    return AudioFileOpener::Problem::none;
}

// One format's attempt; a format that does not read the file leaves result.reader null.
AudioFileOpener::Result openWith (juce::AudioFormat& format, const juce::File& file)
{
    AudioFileOpener::Result result;
    auto opened = AudioFileInputStream::OpenResult::opened;
    auto stream = AudioFileInputStream::open (file, opened);
    if (stream == nullptr)
    {
        result.problem = problemFor (opened);
        return result;
    }
    result.problem = AudioFileOpener::Problem::unreadable;

    WavLayout wav;
    wav.readableEnd = stream->getFileSize();
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
    {
        wav = scanWavChunks (*stream);
        if (wav.damaged)
            return result;
        stream->setReadableLength (wav.readableEnd);
        stream->setPosition (0);
    }

    auto* streamForReader = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return result;

    // The framework reads a WAV file's 16-bit channel count as signed: 32768 arrives as 2^32 - 32768.
    result.claimedChannels = (int) (reader->numChannels >= 0xffff8000u ? reader->numChannels & 0xffffu : reader->numChannels);
    result.claimedSampleRate = reader->sampleRate;
    if (reader->numChannels < 1)
        return result;
    if (reader->numChannels > (unsigned int) AudioFileOpener::maxChannels)
    {
        result.problem = AudioFileOpener::Problem::tooManyChannels;
        return result;
    }
    if (! isUsableFileSampleRate (reader->sampleRate))
    {
        result.problem = AudioFileOpener::Problem::unusableSampleRate;
        return result;
    }

    const bool pcm = storedAsPcm (format, *reader);
    reader->lengthInSamples = std::clamp<juce::int64> (reader->lengthInSamples, 0,
                                                       framesTheFileCanHold (pcm, *reader, *streamForReader, wav));
    if (! pcm && ! startDecodesToSound (*reader))
        return result;

    result.reader = std::move (reader);
    result.problem = AudioFileOpener::Problem::none;
    return result;
}
} // namespace

AudioFileOpener::Result AudioFileOpener::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    Result result;
    result.problem = Problem::unsupportedType;

    // As the framework does: only the formats that claim the file's name get to try it.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        try
        {
            result = openWith (*format, file);
        }
        catch (const std::exception&) // a header that asks the decoder for absurd memory
        {
            result = {};
            result.problem = Problem::unreadable;
        }

        if (result.problem != Problem::unreadable)
            return result;
    }

    // Nothing to open at all is told before any question of format.
    if (result.problem == Problem::unsupportedType)
    {
        auto opened = AudioFileInputStream::OpenResult::opened;
        if (AudioFileInputStream::open (file, opened) == nullptr)
            result.problem = problemFor (opened);
    }
    return result;
}

} // namespace kestralum
