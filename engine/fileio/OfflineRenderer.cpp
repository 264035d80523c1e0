#include "engine/fileio/OfflineRenderer.h"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/fileio/AudioFileInputStream.h"
#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/CheckedOutputStream.h"
#include "engine/fileio/DecodedEndFinder.h"
#include "engine/fileio/Mp3AudioFormat.h"
#include "engine/fileio/FileSampleRate.h"
#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/RenderSliceRing.h"

namespace kestralum
{
namespace
{
constexpr int blockSize = 512; // what the processor is prepared for and handed each call

// Audio passes between the threads in slices of whole blocks, so that handing one on costs
// little against processing it. The slices in flight (1 MB per channel) let the processing
// run on while a disk sync stalls the encoding for tens of milliseconds.
constexpr int sliceSize = 16 * blockSize;
constexpr int slicesInFlight = 32;
constexpr int bytesPerFrame = 2 * 3; // 24-bit stereo
constexpr juce::int64 bytesBetweenSyncs = 1 << 20;

// A name no file has yet, so the render can never overwrite anything but its own output
// (a name derived from the output alone could be the input itself).
juce::File makeTemporaryFile (const juce::File& output)
{
    const auto folder = output.getParentDirectory();
    const auto stem = output.getFileNameWithoutExtension();
    auto& random = juce::Random::getSystemRandom();
    for (;;)
    {
        const auto candidate = folder.getChildFile (stem + "-" + juce::String::toHexString (random.nextInt64()) + ".part.wav");
        if (! candidate.exists())
            return candidate;
    }
}

juce::String describeOpenProblem (const AudioFileOpener::Result& opened, const juce::File& input)
{
    using Problem = AudioFileOpener::Problem;
    const auto name = input.getFileName();
    switch (opened.problem)
    {
        case Problem::tooManyChannels:
            return "Could not export " + name + ": it has " + juce::String (opened.claimedChannels)
                   + " channels; files with up to " + juce::String (AudioFileOpener::maxChannels) + " can be exported.";
        case Problem::unusableSampleRate:
            return "Could not export " + name + ": it claims a sample rate of "
                   + describeFileSampleRate (opened.claimedSampleRate) + "; files from " + describeUsableFileSampleRates()
                   + " can be exported.";
        case Problem::isFolder: return "Could not export " + name + ": it is a folder, not an audio file.";
        case Problem::unsupportedSamples:
            return "Could not export " + name + ": its sample format is not supported (" + opened.sampleFormat + ").";
        case Problem::notFound:
        case Problem::notRegularFile:
        case Problem::cannotOpen:
        case Problem::unreadable:
        case Problem::unsupportedType:
        case Problem::none: break;
    }
    return "Could not read " + name;
}

// Deletes a temporary file and says so in the message when that fails.
void removeTemporaryFile (const juce::File& file, juce::String& message)
{
    if (file.exists() && ! file.deleteFile())
        message << " (the temporary file " << file.getFullPathName() << " could not be removed)";
}
} // namespace

// Shared by the renderer and its export thread, so that an export can outlive the renderer.
struct OfflineRenderer::Export
{
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> running { false };
    std::atomic<bool> cancelled { false };
    juce::WaitableEvent finished { true }; // open whenever no export runs
    juce::AudioFormatManager formats;      // used by the export thread while it runs
};

OfflineRenderer::OfflineRenderer (ProcessorFactory makeProcessor, StreamFactory openStream)
    : shared (std::make_shared<Export>()),
      progress (shared->progress),
      processorFactory (std::move (makeProcessor)),
      streamFactory (std::move (openStream))
{
    shared->finished.signal();
    if (! processorFactory)
        processorFactory = [] { return std::make_unique<KestralumAudioProcessor> (false); };
}

OfflineRenderer::~OfflineRenderer()
{
    // Waiting longer would freeze the host's interface while a slow disk holds a write.
    signalThreadShouldExit();
    shared->finished.wait (100);
}

bool OfflineRenderer::isThreadRunning() const noexcept { return shared->running.load(); }

void OfflineRenderer::signalThreadShouldExit() noexcept { shared->cancelled.store (true); }

bool OfflineRenderer::startExport (Job newJob, DoneCallback newOnDone)
{
    if (isThreadRunning())
        return false;

    if (shared->formats.getNumKnownFormats() == 0)
        Mp3AudioFormat::registerReadableFormats (shared->formats);

    job = std::move (newJob);
    onDone = std::move (newOnDone);
    selfReference = this;
    resultPending = true;
    shared->progress.store (0.0f);
    shared->cancelled.store (false);

    processor.reset();
    std::shared_ptr<juce::AudioProcessor> exportProcessor = processorFactory();

    shared->finished.reset();
    shared->running.store (true);
    const bool started = juce::Thread::launch (
        juce::Thread::Priority::low,
        [state = shared, exportJob = job, exportProcessor, openStream = streamFactory, renderer = selfReference]() mutable {
            juce::Thread::setCurrentThreadName ("KESTRALUM export");
            juce::String message;
            const bool ok = exportProcessor != nullptr
                            && renderFileThroughProcessor (exportJob, *exportProcessor, state->formats, &state->progress,
                                                           [&state] { return state->cancelled.load(); }, message, openStream);

            // The processor goes back to the message thread, where it was made, so that it is
            // never destroyed beside its own timer. The callback is looked up when the result
            // arrives, so one set meanwhile is the one called.
            juce::MessageManager::callAsync ([renderer, ok, message, finishedProcessor = std::move (exportProcessor)]() mutable {
                if (auto* r = renderer.get())
                {
                    r->processor = std::move (finishedProcessor);
                    r->resultPending = false;
                    if (auto callback = std::exchange (r->onDone, nullptr))
                        callback (ok, message);
                }
            });
            state->running.store (false);
            state->finished.signal();
        });

    if (! started)
    {
        shared->running.store (false);
        shared->finished.signal();
        resultPending = false;
        onDone = nullptr;
    }
    return started;
}

void OfflineRenderer::setDoneCallback (DoneCallback newOnDone)
{
    if (resultPending)
        onDone = std::move (newOnDone);
}

bool OfflineRenderer::renderFileThroughProcessor (const Job& job, juce::AudioProcessor& processor,
                                                  juce::AudioFormatManager& formats, std::atomic<float>* progress,
                                                  const std::function<bool()>& shouldCancel, juce::String& message,
                                                  const StreamFactory& openStream)
{
    if (job.input == job.output)
    {
        message = "Cannot export a file onto itself: " + job.output.getFullPathName();
        return false;
    }

    // Checked before the temporary file exists, so a refused export leaves nothing behind.
    auto opened = AudioFileOpener::open (formats, job.input);
    if (opened.reader == nullptr)
    {
        message = describeOpenProblem (opened, job.input);
        return false;
    }
    auto& reader = opened.reader;
    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    const int inputChannels = (int) reader->numChannels;

    const auto temporary = makeTemporaryFile (job.output);
    std::atomic<bool> streamFailed { false };
    auto stream = openStream ? openStream (temporary, 32768, streamFailed)
                             : std::make_unique<CheckedOutputStream> (temporary, 32768, streamFailed);
    auto* checkedStream = stream.get();
    if (stream == nullptr || ! stream->openedOk())
    {
        stream.reset();
        message = "Could not write to " + job.output.getParentDirectory().getFullPathName();
        removeTemporaryFile (temporary, message);
        return false;
    }

    // The writer takes the stream only when it is created.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        message = "Could not create the WAV writer";
        removeTemporaryFile (temporary, message);
        return false;
    }
    stream.release();

    if (job.state.getSize() > 0)
        processor.setStateInformation (job.state.getData(), (int) job.state.getSize());
    if (auto* bypass = processor.getBypassParameter())
        bypass->setValueNotifyingHost (0.0f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const int latency = std::max (0, processor.getLatencySamples());
    // A compressed file's length is its header's claim: where the decoded audio really ends
    // shorter, the render ends there too, so a claim can never make it write more.
    std::atomic<juce::int64> audioLength { length };
    const auto total = [&audioLength, latency] { return audioLength.load() + latency; };
    const auto sliceCount = [&total] { return (total() + sliceSize - 1) / sliceSize; };
    const juce::int64 numSlices = sliceCount();
    juce::MidiBuffer midi;
    juce::int64 unflushedBytes = 0;

    // Asked by every stage, so shouldCancel may be called from the render's worker threads too.
    // Once true it stays so, and the result is "Export cancelled".
    std::atomic<bool> cancelSeen { false };
    const std::function<bool()> isCancelled = [&] {
        if (! cancelSeen.load() && shouldCancel && shouldCancel())
            cancelSeen.store (true);
        return cancelSeen.load();
    };

    const auto sliceLength = [&total] (juce::int64 index) {
        return (int) std::min<juce::int64> (total() - index * sliceSize, sliceSize);
    };

    // The ring is made below; the end of the audio, once found, shortens it.
    std::function<void (juce::int64)> onSliceCountChanged;

    // The file's samples from the slice's start, silence past its end; a mono file on both sides.
    auto* const input = opened.input;
    DecodedEndFinder endFinder;
    const auto readSlice = [&] (juce::AudioBuffer<float>& audio, juce::int64 index) {
        const auto start = index * sliceSize;
        audio.clear();
        const auto available = audioLength.load();
        if (start >= available)
            return;
        const int toRead = (int) std::min<juce::int64> (available - start, sliceSize);
        reader->read (&audio, 0, toRead, start, true, true);
        if (input != nullptr)
        {
            const auto end = endFinder.observe (audio, 0, std::min (inputChannels, 2), start, toRead, input->hasReachedEnd());
            if (end >= 0 && end < audioLength.load())
            {
                audioLength.store (end);
                endFinder.reset();
                if (onSliceCountChanged)
                    onSliceCountChanged (sliceCount());
            }
        }
    };

    // While the decoder's end is unconfirmed, the slices after it are read ahead and held
    // here, so that nothing past the real end is handed on before the end is known.
    std::deque<juce::AudioBuffer<float>> heldSlices;
    juce::int64 firstHeld = 0;
    const auto decodeSlice = [&] (juce::AudioBuffer<float>& audio, juce::int64 index) {
        if (! heldSlices.empty() && firstHeld == index)
        {
            audio.makeCopyOf (heldSlices.front(), true);
            heldSlices.pop_front();
            ++firstHeld;
        }
        else
        {
            readSlice (audio, index);
            heldSlices.clear();
            firstHeld = index + 1;
        }
        while (endFinder.isWatching() && (firstHeld + (juce::int64) heldSlices.size()) * sliceSize < audioLength.load())
        {
            heldSlices.emplace_back (2, sliceSize);
            readSlice (heldSlices.back(), firstHeld + (juce::int64) heldSlices.size() - 1);
        }

        const auto start = index * sliceSize;
        const auto end = audioLength.load();
        if (start + sliceSize > end)
            audio.clear ((int) std::clamp<juce::int64> (end - start, 0, sliceSize),
                         (int) std::clamp<juce::int64> (start + sliceSize - end, 0, sliceSize));
        if (inputChannels <= 1)
            audio.copyFrom (1, 0, audio, 0, 0, sliceSize);
    };

    // False when cancelled.
    const auto processSlice = [&] (juce::AudioBuffer<float>& audio, juce::int64 index) {
        const int n = sliceLength (index);
        for (int offset = 0; offset < n; offset += blockSize)
        {
            if (isCancelled())
                return false;
            midi.clear();
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, offset, std::min (blockSize, n - offset));
            processor.processBlock (view, midi);
        }
        return true;
    };

    // Drops the samples that are still latency; false when writing failed.
    const auto encodeSlice = [&] (juce::AudioBuffer<float>& audio, juce::int64 index) {
        const auto start = index * sliceSize;
        const int n = sliceLength (index);
        const int skip = (int) std::clamp<juce::int64> (latency - start, 0, n);
        if (n > skip)
        {
            if (! writer->writeFromAudioSampleBuffer (audio, skip, n - skip) || streamFailed.load())
                return false;

            // Syncing as it goes leaves little for the closing sync, which the render waits for.
            unflushedBytes += (juce::int64) (n - skip) * bytesPerFrame;
            if (unflushedBytes >= bytesBetweenSyncs)
            {
                unflushedBytes = 0;
                checkedStream->flush();
                if (streamFailed.load())
                    return false;
            }
        }
        if (progress != nullptr)
            progress->store ((float) (start + n) / (float) std::max<juce::int64> (1, total()));
        return true;
    };

    bool cancelled = false;
    std::atomic<bool> encodingFailed { false };
    {
        // Decoding and encoding run beside the processing, each on a thread of its own.
        RenderSliceRing ring (slicesInFlight, 2, sliceSize, numSlices);
        onSliceCountChanged = [&ring] (juce::int64 count) { ring.shorten (count); };
        std::thread decoder, encoder;
        const juce::ScopeGuard joinWorkers { [&] {
            ring.stop();
            for (auto* worker : { &encoder, &decoder })
                if (worker->joinable())
                    worker->join();
        } };

        try
        {
            decoder = std::thread ([&] {
                for (juce::int64 index = 0; index < sliceCount(); ++index)
                {
                    auto* audio = ring.waitFor (RenderSliceRing::decode);
                    if (audio == nullptr)
                        return;
                    decodeSlice (*audio, index);
                    ring.pass (RenderSliceRing::decode);
                }
            });
            encoder = std::thread ([&] {
                for (juce::int64 index = 0; index < sliceCount(); ++index)
                {
                    auto* audio = ring.waitFor (RenderSliceRing::encode);
                    if (audio == nullptr)
                        return;
                    if (isCancelled())
                    {
                        ring.stop(); // writes nothing more: the file is deleted anyway
                        return;
                    }
                    if (! encodeSlice (*audio, index))
                    {
                        encodingFailed = true;
                        ring.stop();
                        return;
                    }
                    ring.pass (RenderSliceRing::encode);
                }
            });
        }
        catch (const std::system_error&)
        {
            ring.stop();
        }

        if (decoder.joinable() && encoder.joinable())
        {
            for (juce::int64 index = 0; index < sliceCount(); ++index)
            {
                auto* audio = ring.waitFor (RenderSliceRing::process, isCancelled);
                if (audio == nullptr)
                    break; // cancelled, or encoding failed
                if (! processSlice (*audio, index))
                {
                    cancelled = true;
                    ring.stop();
                    break;
                }
                ring.pass (RenderSliceRing::process);
            }
            if (encoder.joinable())
                encoder.join(); // the last slice is on disk, or encoding gave up
        }
        else
        {
            // No threads to be had: the same steps one after the other.
            if (decoder.joinable())
                decoder.join();
            onSliceCountChanged = nullptr;
            juce::AudioBuffer<float> audio (2, sliceSize);
            for (juce::int64 index = 0; index < sliceCount() && ! cancelled && ! encodingFailed; ++index)
            {
                decodeSlice (audio, index);
                cancelled = ! processSlice (audio, index);
                encodingFailed = ! cancelled && ! encodeSlice (audio, index);
            }
        }
    }
    cancelled = cancelled || isCancelled();
    bool writeFailed = encodingFailed.load();

    // Closes the temporary file; a failure of the final header or flush shows in the flag.
    writer.reset();
    writeFailed = writeFailed || streamFailed.load();

    if (writeFailed)
    {
        message = "Writing failed (disk full?)";
        removeTemporaryFile (temporary, message);
        return false;
    }

    if (cancelled)
    {
        message = "Export cancelled";
        removeTemporaryFile (temporary, message);
        return false;
    }

    // A cancel that came while the file was closed still keeps the old output.
    if (isCancelled())
    {
        message = "Export cancelled";
        removeTemporaryFile (temporary, message);
        return false;
    }

    // An atomic rename: a failed move leaves the old output as it was.
    if (! temporary.replaceFileIn (job.output))
    {
        message = "Could not replace " + job.output.getFullPathName();
        removeTemporaryFile (temporary, message);
        return false;
    }

    if (progress != nullptr)
        progress->store (1.0f); // also for an empty input without latency, where nothing ran
    message = "Exported " + job.output.getFileName();
    if (audioLength.load() < length)
        message << " (" << job.input.getFileName() << " ended after " << juce::String ((double) audioLength.load() / rate, 1)
                << " s, sooner than its header said)";
    return true;
}

} // namespace kestralum
