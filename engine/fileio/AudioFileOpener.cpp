#include "engine/fileio/AudioFileOpener.h"

#include "engine/fileio/AudioFileInputStream.h"
#include "engine/common/AudioMath.h"
#include "engine/fileio/FileSampleRate.h"
#include "engine/fileio/VorbisFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    int formatTag = -1; // from the format chunk; for an extensible one, its sub-format's
    int bitsPerSample = 0;
};

constexpr int wavePcm = 1, waveFloat = 3, waveALaw = 6, waveMuLaw = 7, waveExtensible = 0xfffe;

void readWavFormat (AudioFileInputStream& stream, juce::int64 bodyStart, juce::uint32 bodyLength, WavLayout& layout)
{
    juce::uint8 body[26];
    if (bodyLength < 16 || ! readAt (stream, bodyStart, body, (int) std::min<juce::uint32> (bodyLength, 26)))
        return;
    layout.formatTag = juce::ByteOrder::littleEndianShort (body);
    layout.bitsPerSample = juce::ByteOrder::littleEndianShort (body + 14);
    if (layout.formatTag == waveExtensible)
        layout.formatTag = bodyLength >= 26 ? juce::ByteOrder::littleEndianShort (body + 24) : -1;
}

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
        if (juce::ByteOrder::littleEndianInt (header) == fourCC ("fmt "))
            readWavFormat (stream, position + 8, (juce::uint32) body, layout);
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

// True when an AIFF file describes its samples (COMM) before it holds them (SSND). The
// framework's reader bounds the length by the sound chunk only when it already knows the
// frame size, and divides by a frame size it never checked when the order is the other way.
bool aiffDescribesBeforeItHolds (AudioFileInputStream& stream)
{
    const auto size = stream.getFileSize();
    juce::uint8 head[12];
    if (! readAt (stream, 0, head, 12) || std::memcmp (head, "FORM", 4) != 0)
        return true; // not ours to judge: the reader refuses it
    const auto end = std::min<juce::int64> (size, 8 + (juce::int64) juce::ByteOrder::bigEndianInt (head + 4));

    bool holds = false;
    for (juce::int64 position = 12; position + 8 <= end;)
    {
        juce::uint8 header[8];
        if (! readAt (stream, position, header, 8))
            break;
        if (std::memcmp (header, "SSND", 4) == 0)
            holds = true;
        else if (std::memcmp (header, "COMM", 4) == 0 && holds)
            return false;
        auto next = position + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
        next += next & 1;
        position = next;
    }
    return true;
}

// The sample size as the file states it: the framework widens AIFF's signed 16-bit field.
int statedBits (const juce::AudioFormatReader& reader) noexcept
{
    return (int) (juce::int16) (juce::uint16) reader.bitsPerSample;
}

juce::String describeBits (int bits, bool floatingPoint)
{
    if (bits <= 0)
        return "a sample size of " + juce::String (bits) + " bits";
    return juce::String (bits) + (floatingPoint ? "-bit float" : "-bit");
}

// What the framework's PCM readers decode exactly: 8, 16, 24 and 32-bit integers and 32-bit
// floats. Any other size has them read frames of the wrong width, no frames at all (a loop
// that never ends) or divide by a zero frame size; empty when the layout is one of those.
juce::String unsupportedPcmLayout (const juce::AudioFormatReader& reader)
{
    const int bits = statedBits (reader);
    const bool exact = reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    return exact ? juce::String() : describeBits (bits, reader.usesFloatingPointData);
}

// Why the WAV reader refused a file whose format chunk is plain: a sample format it does not
// decode. Empty when the file names no such format (then it is damaged).
juce::String unsupportedWavFormat (const WavLayout& wav)
{
    switch (wav.formatTag)
    {
        case waveMuLaw: return "u-law";
        case waveALaw: return "A-law";
        case waveFloat: return wav.bitsPerSample == 32 ? juce::String() : describeBits (wav.bitsPerSample, true);
        case wavePcm:
            return (wav.bitsPerSample == 8 || wav.bitsPerSample == 16 || wav.bitsPerSample == 24 || wav.bitsPerSample == 32)
                       ? juce::String()
                       : describeBits (wav.bitsPerSample, false);
        case -1: return {};
        default: return "WAV format code " + juce::String (wav.formatTag);
    }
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
        case AudioFileInputStream::OpenResult::isFolder: return AudioFileOpener::Problem::isFolder;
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

    // Each check reads the same open file that the reader then decodes, never the name again.
    WavLayout wav;
    wav.readableEnd = stream->getFileSize();
    const bool isWav = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr;
    if (isWav)
    {
        wav = scanWavChunks (*stream);
        if (wav.damaged)
            return result;
        stream->setReadableLength (wav.readableEnd);
    }
    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr && ! aiffDescribesBeforeItHolds (*stream))
    {
        result.problem = AudioFileOpener::Problem::unsupportedSamples;
        result.sampleFormat = "sound data before its description";
        return result;
    }
    stream->setPosition (0);

    auto* streamForReader = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
        reader = VorbisFileReader::open (stream.release()); // counts what decodes, believes no stated position
    else
        reader.reset (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        if (isWav && (result.sampleFormat = unsupportedWavFormat (wav)).isNotEmpty())
            result.problem = AudioFileOpener::Problem::unsupportedSamples;
        return result;
    }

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
    if (pcm && (result.sampleFormat = unsupportedPcmLayout (*reader)).isNotEmpty())
    {
        result.problem = AudioFileOpener::Problem::unsupportedSamples;
        return result;
    }
    reader->lengthInSamples = std::clamp<juce::int64> (reader->lengthInSamples, 0,
                                                       framesTheFileCanHold (pcm, *reader, *streamForReader, wav));
    if (! pcm && ! startDecodesToSound (*reader))
        return result;

    streamForReader->clearReachedEnd(); // what the opening read says nothing about the audio's end
    result.input = streamForReader;
    result.lengthIsExact = pcm;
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
