#include "engine/fileio/AudioFileOpener.h"

#include "engine/fileio/AudioFileInputStream.h"
#include "engine/common/AudioMath.h"
#include "engine/fileio/FileSampleRate.h"
#include "engine/fileio/Mp3AudioFormat.h"
#include "engine/fileio/PcmContainer.h"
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
bool isWavFormat (juce::AudioFormat& format) { return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr; }
bool isAiffFormat (juce::AudioFormat& format) { return dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr; }

constexpr int wavePcm = 1, waveFloat = 3, waveALaw = 6, waveMuLaw = 7;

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
juce::String unsupportedWavFormat (const PcmContainer& wav)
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
                                  const PcmContainer& container)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    const auto size = stream.getFileSize();
    if (! pcm || bytesPerFrame <= 0)
        return size > std::numeric_limits<juce::int64>::max() / AudioFileOpener::maxCompressedFramesPerByte
                   ? std::numeric_limits<juce::int64>::max()
                   : size * AudioFileOpener::maxCompressedFramesPerByte;

    if (container.status == PcmContainer::Status::found)
        return container.dataLength / bytesPerFrame;
    return stream.getFileSize() / bytesPerFrame;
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
    PcmContainer container;
    if (isWavFormat (format))
        container = PcmContainer::scanWav (*stream);
    else if (isAiffFormat (format))
        container = PcmContainer::scanAiff (*stream);
    if (container.status == PcmContainer::Status::unsupported)
    {
        result.problem = AudioFileOpener::Problem::unsupportedSamples;
        result.sampleFormat = container.unsupportedForm;
        return result;
    }
    if (container.status == PcmContainer::Status::damaged)
        return result;
    stream->setPosition (0);

    auto* streamForReader = stream.get();
    std::unique_ptr<juce::InputStream> input;
    if (container.status == PcmContainer::Status::found)
        input = container.createStream (std::move (stream));
    else
        input = std::move (stream);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
        reader = VorbisFileReader::open (input.release()); // counts what decodes, believes no stated position
    else
        reader.reset (format.createReaderFor (input.release(), true));
    if (reader == nullptr)
    {
        if (isWavFormat (format) && (result.sampleFormat = unsupportedWavFormat (container)).isNotEmpty())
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
                                                       framesTheFileCanHold (pcm, *reader, *streamForReader, container));
    if (! pcm && ! startDecodesToSound (*reader))
        return result;

    streamForReader->clearReachedEnd(); // what the opening read says nothing about the audio's end
    streamForReader->stopBuffering();
    result.input = streamForReader;
    // PCM sizes follow from the bytes there, and the MP3 reader counted every frame on opening.
    result.lengthIsExact = pcm || dynamic_cast<Mp3AudioFormat*> (&format) != nullptr;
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
