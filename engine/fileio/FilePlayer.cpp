#include "engine/fileio/FilePlayer.h"

#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/FileSampleRate.h"
#include "engine/fileio/LoopingReaderSource.h"
#include "engine/fileio/Mp3AudioFormat.h"
#include "engine/fileio/ReadAheadSource.h"

#include <cmath>
#include <utility>

namespace kestralum
{
namespace
{
constexpr int readAheadFrames = 32768;

// What a load reads ahead before it returns, so playback starts with sound; a reader that
// hangs holds the load up for no longer than the time-out.
constexpr int startFrames = 16384;
constexpr int startTimeoutMs = 1000;

juce::String quoted (const juce::File& file) { return "\"" + file.getFileName() + "\""; }

juce::String describeOpenProblem (const AudioFileOpener::Result& opened, const juce::File& file,
                                  juce::AudioFormatManager& formats)
{
    using Problem = AudioFileOpener::Problem;
    switch (opened.problem)
    {
        case Problem::notFound: return "File not found: " + file.getFullPathName();
        case Problem::isFolder: return quoted (file) + " is a folder, not an audio file.";
        case Problem::unsupportedSamples:
            return quoted (file) + " uses a sample format that is not supported (" + opened.sampleFormat + ").";
        case Problem::notRegularFile: return quoted (file) + " is a pipe or a device, not a file.";
        case Problem::cannotOpen: return quoted (file) + " could not be opened.";
        case Problem::unreadable: return quoted (file) + " could not be read: it is damaged or not an audio file.";
        case Problem::tooManyChannels:
            return quoted (file) + " has " + juce::String (opened.claimedChannels) + " channels; files with up to "
                   + juce::String (AudioFileOpener::maxChannels) + " can be played.";
        case Problem::unusableSampleRate:
            return quoted (file) + " claims a sample rate of " + describeFileSampleRate (opened.claimedSampleRate)
                   + "; files from " + describeUsableFileSampleRates() + " can be played.";
        case Problem::unsupportedType:
        case Problem::none: break;
    }
    return quoted (file) + " is not a supported audio file.\nSupported: "
           + formats.getWildcardForAllFormats().replace (";", "  ");
}
} // namespace

FilePlayer::FilePlayer()
    : formatManager (std::make_shared<juce::AudioFormatManager>())
{
    Mp3AudioFormat::registerReadableFormats (*formatManager);
}

FilePlayer::~FilePlayer()
{
    playRequested.store (false);
    transport.setSource (nullptr);
    fileSource = nullptr;
    retiredReaders.deleteLater (std::move (readAhead));
    // A reader that ends now is not left running; one held up by its disk must not hold up the quit.
    retiredReaders.waitUntilDone (100);
}

const juce::Thread* FilePlayer::getReaderThread() const noexcept
{
    return readAhead != nullptr ? &readAhead->getReaderThread() : nullptr;
}

FilePlayer::OpenedFile::OpenedFile() = default;
FilePlayer::OpenedFile::OpenedFile (OpenedFile&&) noexcept = default;
FilePlayer::OpenedFile& FilePlayer::OpenedFile::operator= (OpenedFile&&) noexcept = default;

FilePlayer::OpenedFile::~OpenedFile()
{
    if (readAhead != nullptr)
        DeferredDeleter().deleteLater (std::move (readAhead));
}

FilePlayer::OpenedFile FilePlayer::openFile (const std::shared_ptr<juce::AudioFormatManager>& formats,
                                             const juce::File& file, bool looping)
{
    OpenedFile result;
    result.file = file;
    auto opened = AudioFileOpener::open (*formats, file);
    auto& reader = opened.reader;
    if (reader != nullptr && reader->lengthInSamples <= 0)
    {
        result.error = quoted (file) + " holds no audio.";
        return result;
    }
    if (reader == nullptr)
    {
        result.error = describeOpenProblem (opened, file, *formats);
        return result;
    }

    const int channels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;
    auto reopen = [formats, file] (AudioFileInputStream*& input) {
        auto again = AudioFileOpener::open (*formats, file);
        input = again.input;
        return std::move (again.reader);
    };
    auto source = std::make_unique<LoopingReaderSource> (reader.release(), opened.input, std::move (reopen),
                                                         opened.lengthIsExact);
    const auto* sourceRead = source.get();
    source->setLooping (looping);
    auto ahead = std::make_unique<ReadAheadSource> (std::move (source), readerThreadName, std::min (channels, 2),
                                                    readAheadFrames);
    if (! ahead->isReading())
    {
        result.error = quoted (file) + " could not be opened: the system has no thread left to read it.";
        return result;
    }
    ahead->waitUntilReadAhead (startFrames, startTimeoutMs);

    result.readAhead = std::move (ahead);
    result.source = sourceRead;
    result.channels = channels;
    result.sampleRate = fileRate;
    return result;
}

bool FilePlayer::loadFile (const juce::File& file, juce::String* error)
{
    return takeFile (openFile (formatManager, file, looping), error);
}

bool FilePlayer::takeFile (OpenedFile opened, juce::String* error)
{
    if (opened.readAhead == nullptr)
    {
        if (error != nullptr)
            *error = opened.error;
        return false;
    }

    const int channels = opened.channels;
    auto ahead = std::move (opened.readAhead);
    // Looping may have changed while the file was opened.
    ahead->setLooping (looping);

    // setSource stops the transport without waiting for an audio callback. The transport
    // reads ahead through nothing of its own: its buffering makes the audio thread wait on reads.
    playRequested.store (false);
    transport.setSource (ahead.get(), 0, nullptr, opened.sampleRate, std::min (channels, 2));

    // The transport has let go of the old reader; its read may hang, so it is not deleted here.
    retiredReaders.deleteLater (std::exchange (readAhead, std::move (ahead)));
    fileSource = opened.source;
    currentFile = opened.file;
    fileChannels.store (channels);
    return true;
}

void FilePlayer::play()
{
    if (! hasFile())
        return;

    if (! looping && transport.getCurrentPosition() >= getLengthSeconds() - 0.01)
        transport.setNextReadPosition (0);

    if (! transport.isPlaying())
        transport.start();
    playRequested.store (true);
}

void FilePlayer::stop() { playRequested.store (false); }

void FilePlayer::stopAndRewind()
{
    stop();
    if (transportRate.load() > 0.0)
        transport.setNextReadPosition (0);
}

void FilePlayer::setLooping (bool shouldLoop)
{
    // While looping, the read position counts on across the wraps and only reads back as a
    // place in the file. Before looping ends it is moved to that place, so the pass under
    // way plays to its end instead of stopping at once beyond it.
    if (hasFile() && looping && ! shouldLoop && transportRate.load() > 0.0)
        transport.setNextReadPosition (transport.getNextReadPosition());

    looping = shouldLoop;
    if (readAhead != nullptr)
        readAhead->setLooping (shouldLoop);
}

void FilePlayer::setPositionSeconds (double seconds)
{
    const double rate = transportRate.load();
    if (rate <= 0.0)
        return;
    if (! std::isfinite (seconds))
        seconds = 0.0;
    const double clamped = juce::jlimit (0.0, std::max (0.0, getLengthSeconds()), seconds);
    transport.setNextReadPosition ((juce::int64) (rate * clamped));
}

double FilePlayer::getPositionSeconds() const
{
    // At the end the transport reads a block or so beyond the file before it stops.
    const double rate = transportRate.load();
    return rate > 0.0 ? std::min ((double) transport.getNextReadPosition() / rate, getLengthSeconds()) : 0.0;
}

double FilePlayer::getLengthSeconds() const
{
    const double rate = transportRate.load();
    return rate > 0.0 ? (double) transport.getTotalLength() / rate : 0.0;
}

juce::int64 FilePlayer::getLengthFrames() const { return readAhead != nullptr ? readAhead->getTotalLength() : 0; }

bool FilePlayer::isLengthMeasured() const noexcept { return fileSource == nullptr || fileSource->isLengthMeasured(); }

bool FilePlayer::isPlaying() const { return playRequested.load() && transport.isPlaying(); }

void FilePlayer::prepareToPlay (double sampleRate, int blockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    transportRate.store (rate);
    preparedBlockSize = std::max (blockSize, 1);
    transport.prepareToPlay (preparedBlockSize, rate);
    // The transport sets its resampler's new ratio only after preparing it; the second call
    // sizes the resampler for that ratio, so the audio thread never has to grow it.
    transport.prepareToPlay (preparedBlockSize, rate);
    prepared.store (true);
}

void FilePlayer::releaseResources()
{
    prepared.store (false);
    transport.releaseResources();
}

void FilePlayer::getNextAudioBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, buffer.getNumChannels());
    numSamples = std::min (numSamples, buffer.getNumSamples());
    if (numChannels <= 0 || numSamples <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    if (! prepared.load())
        return;

    const bool wanted = playRequested.load();
    if (! wanted && ! pulling)
        return;

    // A view on the same channels: the transport fills exactly the channels it is given.
    // A block longer than prepared goes in pieces, else the resampler grows on this thread.
    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min (numSamples - done, preparedBlockSize);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), numChannels, done, chunk);
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (part));
        done += chunk;
    }
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    if (! wanted)
    {
        // Just stopped: fade the last block out as the transport itself would.
        const int fade = std::min (256, numSamples);
        for (int c = 0; c < numChannels; ++c)
        {
            view.applyGainRamp (c, 0, fade, 1.0f, 0.0f);
            if (numSamples > fade)
                view.clear (c, fade, numSamples - fade);
        }
    }
    pulling = wanted;

    if (fileChannels.load() == 1 && numChannels > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

} // namespace kestralum
