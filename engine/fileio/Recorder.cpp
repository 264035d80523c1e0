#include "engine/fileio/Recorder.h"

#include "engine/fileio/CheckedOutputStream.h"
#include "engine/fileio/OggVorbisRecordingWriter.h"
#include "engine/fileio/RecordingWriter.h"

#include <algorithm>

#include <cmath>

namespace kestralum
{
namespace
{
// Recording names have one-second resolution: never replace what is already there.
juce::File firstFreeName (const juce::File& file)
{
    if (! file.exists())
        return file;

    const auto folder = file.getParentDirectory();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    for (int i = 2; i < 100000; ++i)
    {
        const auto candidate = folder.getChildFile (stem + " " + juce::String (i) + extension);
        if (! candidate.exists())
            return candidate;
    }
    return file.getNonexistentSibling();
}

// What a recording's stream reports, shared with the thread that closes it, which may outlive
// the recorder.
struct TakeReport
{
    std::atomic<bool> writeFailed { false };
    juce::WaitableEvent closed { true };
};

juce::String rateText (double rate)
{
    return rate == std::floor (rate) && std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) rate)
                                                                 : juce::String (rate);
}
} // namespace

struct Recorder::Take
{
    Take() : thread (writerThreadName) {}

    ~Take()
    {
        writer.reset(); // writes what is still queued and closes the file
        thread.stopThread (-1);
        report->closed.signal();
    }

    const std::shared_ptr<TakeReport> report = std::make_shared<TakeReport>(); // first: the stream refers to it
    juce::TimeSliceThread thread;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
};

juce::String Recorder::Outcome::describeProblem() const
{
    if (isEmpty())
        return "Nothing was recorded: no audio arrived. Check the audio device in Audio Settings.";

    juce::String text;
    if (writeFailed)
        text << "Writing failed (disk full?): the recording is incomplete.";
    if (stillWriting)
        text << (text.isEmpty() ? "" : " ")
             << "The disk did not answer in time: the recording is still being written and may be incomplete.";
    if (samplesLost > 0)
    {
        const double seconds = sampleRate > 0.0 ? (double) samplesLost / sampleRate : 0.0;
        text << (text.isEmpty() ? "" : " ") << "The recording has gaps: " << juce::String (seconds, 2)
             << " s of audio could not be recorded.";
    }
    return text;
}

Recorder::Recorder (StreamFactory openStream) : streamFactory (std::move (openStream)) {}

Recorder::~Recorder() { stop(); }

const juce::Thread* Recorder::getWriterThread() const noexcept { return take != nullptr ? &take->thread : nullptr; }

juce::String Recorder::extensionForFormat (int formatIndex)
{
    switch (formatIndex)
    {
        case 1: return ".flac";
        case 2: return ".ogg";
        default: return ".wav";
    }
}

bool Recorder::start (const juce::File& requestedFile, double newSampleRate, int formatIndex, juce::String* error)
{
    stop();

    const auto fail = [error] (const juce::String& text) {
        if (error != nullptr)
            *error = text;
        return false;
    };

    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return fail ("The audio device is not running.");

    const auto file = firstFreeName (requestedFile);
    file.getParentDirectory().createDirectory(); // a failure shows when the file is opened

    auto newTake = std::make_unique<Take>();
    auto& failureFlag = newTake->report->writeFailed;
    auto stream = streamFactory ? streamFactory (file, 32768, failureFlag)
                                : std::make_unique<CheckedOutputStream> (file, 32768, failureFlag);
    if (stream == nullptr || ! stream->openedOk())
        return fail ("Could not write to " + file.getParentDirectory().getFullPathName());

    // The writer takes the stream only when it is created.
    auto& output = *stream;
    std::unique_ptr<juce::AudioFormatWriter> newWriter;
    if (formatIndex == 2)
        newWriter = OggVorbisRecordingWriter::create (stream.get(), newSampleRate, 2, 0.8f); // about 256 kbps, variable
    else if (formatIndex == 1)
        newWriter.reset (juce::FlacAudioFormat().createWriterFor (stream.get(), newSampleRate, 2, 24, {}, 0));
    else
        newWriter.reset (juce::WavAudioFormat().createWriterFor (stream.get(), newSampleRate, 2, 24, {}, 0));
    if (newWriter == nullptr)
    {
        stream.reset();
        juce::String text = "This format cannot record at " + rateText (newSampleRate) + " Hz.";
        if (! file.deleteFile())
            text << " The empty file " << file.getFullPathName() << " could not be removed.";
        return fail (text);
    }
    stream.release();

    auto recording = std::make_unique<RecordingWriter> (std::move (newWriter), output);

    if (! newTake->thread.startThread())
    {
        recording.reset();
        file.deleteFile();
        return fail ("The recording could not be started: the system has no thread left to write it.");
    }
    newTake->writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (recording.release(), newTake->thread, 65536);
    // On the writing thread, so a process that dies loses at most about the last second.
    newTake->writer->setFlushInterval (std::max (1, (int) (newSampleRate * flushIntervalSeconds)));
    take = std::move (newTake);
    lastFile = file;
    sampleRate = newSampleRate;
    samplesWritten.store (0);
    samplesLost.store (0);

    const juce::SpinLock::ScopedLockType lock (writerLock);
    activeWriter.store (take->writer.get());
    return true;
}

Recorder::Outcome Recorder::stop()
{
    if (take == nullptr)
        return {};

    {
        const juce::SpinLock::ScopedLockType lock (writerLock);
        activeWriter.store (nullptr);
    }

    Outcome outcome;
    outcome.file = lastFile;
    outcome.sampleRate = sampleRate;
    outcome.samplesWritten = samplesWritten.load();
    outcome.samplesLost = samplesLost.load();

    // Closed on a thread of its own: a disk that stops answering would hold up the caller for
    // as long as it hangs. A healthy disk closes the file well within the wait.
    const auto report = take->report;
    closingTakes.deleteLater (std::move (take));
    outcome.stillWriting = ! report->closed.wait (closeWaitMs);
    outcome.writeFailed = report->writeFailed.load();
    lastOutcome = outcome;
    return outcome;
}

void Recorder::write (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (! writerLock.tryEnter())
    {
        // Only start and stop hold the lock, so this block lies at a recording's edge; it
        // still counts as lost when a recording was running.
        if (activeWriter.load() != nullptr)
            samplesLost += numSamples;
        return;
    }

    if (auto* active = activeWriter.load())
    {
        if (active->write (channels, numSamples))
            samplesWritten += numSamples;
        else
            samplesLost += numSamples;
    }
    writerLock.exit();
}

} // namespace kestralum
