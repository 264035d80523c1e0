/*
 * Renders an input file offline through a freshly made processor on a low-priority thread and
 * writes a 24-bit stereo WAV file. startExport stores the job and callback, builds the processor
 * from the factory and starts the thread. run calls the static renderFileThroughProcessor and
 * posts the result to the message thread, where a weak reference skips delivery if the renderer is
 * gone. The render reads 512-sample blocks, extends the length by the processor's latency and
 * drops that many leading output samples. It writes to a temporary file that is moved over the
 * output only on success.
 */
#include "engine/OfflineRenderer.h"

#include <utility>

#include "engine/CheckedOutputStream.h"
#include "engine/FileSampleRate.h"
#include "engine/KestralumAudioProcessor.h"

namespace kestralum
{
namespace
{
// Used both for prepareToPlay and as the loop step; the last block may be shorter.
constexpr int blockSize = 512;

// A name no file has yet, so the render can never overwrite anything but its own output
// (a name derived from the output alone could be the input itself).
juce::File makeTemporaryFile (const juce::File& output)
{
    const auto folder = output.getParentDirectory();
    const auto stem = output.getFileNameWithoutExtension();
    auto& random = juce::Random::getSystemRandom();
    // Draws random 64-bit names in the output's folder until one is free, e.g. output "take.wav"
    // gives "take-<hex>.part.wav"; the same folder keeps the final move a rename within one
    // directory.
    for (;;)
    {
        const auto candidate = folder.getChildFile (stem + "-" + juce::String::toHexString (random.nextInt64()) + ".part.wav");
        if (! candidate.exists())
            return candidate;
    }
}

// Deletes a temporary file and says so in the message when that fails.
void removeTemporaryFile (const juce::File& file, juce::String& message)
{
    // A file that is already gone adds nothing to the message.
    if (file.exists() && ! file.deleteFile())
        message << " (the temporary file " << file.getFullPathName() << " could not be removed)";
}
} // namespace

OfflineRenderer::OfflineRenderer (ProcessorFactory makeProcessor)
    : juce::Thread ("KESTRALUM export"), processorFactory (std::move (makeProcessor))
{
    // This keeps processorFactory non-empty, so startExport can call it without a check.
    if (! processorFactory)
        processorFactory = [] { return std::make_unique<KestralumAudioProcessor> (false); };
}

// stopThread asks run to exit; the render checks for this before each block, cancels and deletes
// its temporary file.
OfflineRenderer::~OfflineRenderer() { stopThread (10000); }

bool OfflineRenderer::startExport (Job newJob, DoneCallback newOnDone)
{
    // newJob and newOnDone are dropped here without touching the running export's job or callback.
    if (isThreadRunning())
        return false;

    // Registered once; later exports reuse the same formats.
    if (formatManager.getNumKnownFormats() == 0)
        formatManager.registerBasicFormats();

    job = std::move (newJob);
    onDone = std::move (newOnDone);
    selfReference = this;
    // Set before the thread starts, so setDoneCallback can redirect the result from now until
    // delivery.
    resultPending = true;
    progress.store (0.0f);

    // The old processor is destroyed before the factory runs, so two never exist at once.
    processor.reset();
    processor = processorFactory();

    return startThread (juce::Thread::Priority::low);
}

void OfflineRenderer::run()
{
    juce::String message;
    // A factory that returns null fails the export with an empty message.
    const bool ok = processor != nullptr
                    && renderFileThroughProcessor (job, *processor, formatManager, &progress,
                                                   [this] { return threadShouldExit(); }, message);

    // The callback is looked up when the result arrives, so one set meanwhile is the one called.
    juce::MessageManager::callAsync ([renderer = selfReference, ok, message] {
        // Null when the renderer was destroyed before this ran; then nothing is called.
        if (auto* r = renderer.get())
        {
            r->resultPending = false;
            // std::exchange empties onDone, so the callback fires once and the next export cannot
            // reach a stale one.
            if (auto callback = std::exchange (r->onDone, nullptr))
                callback (ok, message);
        }
    });
}

void OfflineRenderer::setDoneCallback (DoneCallback newOnDone)
{
    // After delivery this is ignored, so no callback is kept for a result that already arrived.
    if (resultPending)
        onDone = std::move (newOnDone);
}

bool OfflineRenderer::renderFileThroughProcessor (const Job& job, juce::AudioProcessor& processor,
                                                  juce::AudioFormatManager& formats, std::atomic<float>* progress,
                                                  const std::function<bool()>& shouldCancel, juce::String& message)
{
    // Checked first because the output is replaced at the end, which would destroy the input being
    // read.
    if (job.input == job.output)
    {
        message = "Cannot export a file onto itself: " + job.output.getFullPathName();
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input));
    if (reader == nullptr)
    {
        message = "Could not read " + job.input.getFileName();
        return false;
    }
    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    const int inputChannels = (int) reader->numChannels;
    // Checked before the temporary file exists, so a refused export leaves nothing behind.
    if (! isUsableFileSampleRate (rate))
    {
        message = "Could not export " + job.input.getFileName() + ": it claims a sample rate of "
                  + describeFileSampleRate (rate) + "; files from " + describeUsableFileSampleRates()
                  + " can be exported.";
        return false;
    }

    const auto temporary = makeTemporaryFile (job.output);
    std::atomic<bool> streamFailed { false };
    // The flag is read after each block's write and again after the writer closes.
    auto stream = std::make_unique<CheckedOutputStream> (temporary, 32768, streamFailed);
    if (! stream->openedOk())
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
    // The writer now owns the stream; on the failure paths above, reset deleted it instead.
    stream.release();

    // An empty state leaves the private processor at its defaults.
    if (job.state.getSize() > 0)
        processor.setStateInformation (job.state.getData(), (int) job.state.getSize());
    // Bypass is forced off so the export always carries the effect.
    if (auto* bypass = processor.getBypassParameter())
        bypass->setValueNotifyingHost (0.0f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const int latency = std::max (0, processor.getLatencySamples());
    // Example: length 1000, latency 256 gives total 1256, so blocks of 512, 512 and 232; the first
    // block writes only its last 256 samples.
    const juce::int64 total = length + latency;
    int latencyLeft = latency;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool cancelled = false, writeFailed = false;

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        if (shouldCancel && shouldCancel())
        {
            cancelled = true;
            break;
        }

        const int n = (int) std::min<juce::int64> (total - start, blockSize);
        // Cleared so samples past the input's end, in the latency tail, are silence.
        buffer.clear();
        if (start < length)
        {
            // toRead is less than n only in the block that crosses the input's end.
            const int toRead = (int) std::min<juce::int64> (length - start, n);
            reader->read (&buffer, 0, toRead, start, true, true);
            // Mono input is copied to channel 1 so both sides carry it.
            if (inputChannels <= 1)
                buffer.copyFrom (1, 0, buffer, 0, 0, toRead);
        }

        // MIDI is emptied before each block, so the processor starts every block with no events.
        midi.clear();
        // The view limits the block to n samples, so the last block is processed at its real
        // length.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock (view, midi);

        const int skip = std::min (latencyLeft, n);
        latencyLeft -= skip;
        if (n - skip > 0 && (! writer->writeFromAudioSampleBuffer (view, skip, n - skip) || streamFailed.load()))
        {
            writeFailed = true;
            break;
        }

        if (progress != nullptr)
            progress->store ((float) (start + n) / (float) std::max<juce::int64> (1, total));
    }

    // Closes the temporary file; a failure of the final header or flush shows in the flag.
    writer.reset();
    writeFailed = writeFailed || streamFailed.load();

    // Write failure is checked before cancellation, so it wins when both happened.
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

    // An atomic rename: a failed move leaves the old output as it was.
    if (! temporary.replaceFileIn (job.output))
    {
        // The old output is left as it was, and only the temporary file is removed.
        message = "Could not replace " + job.output.getFullPathName();
        removeTemporaryFile (temporary, message);
        return false;
    }

    if (progress != nullptr)
        progress->store (1.0f); // also for an empty input without latency, where nothing ran
    message = "Exported " + job.output.getFileName();
    return true;
}

} // namespace kestralum
