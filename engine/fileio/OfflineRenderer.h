#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kestralum
{

class CheckedOutputStream;

// Renders a whole audio file through the current sound into a 24-bit stereo WAV file,
// on its own thread and through a private processor, so live audio runs on untouched.
// An export outlives the renderer when it must: closing the interface cancels it and never
// waits for a disk that hangs; the export then ends on its own and removes its files.
class OfflineRenderer
{
    struct Export; // what the export thread shares with the renderer

    // Declared first: progress refers into it.
    std::shared_ptr<Export> shared;

public:
    struct Job
    {
        juce::File input;
        juce::File output;       // the WAV file to create or replace
        juce::MemoryBlock state; // the live processor's getStateInformation
    };

    using DoneCallback = std::function<void (bool ok, juce::String message)>;
    using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;
    // Opens the temporary file; a test puts a slow or failing disk in its place.
    using StreamFactory = std::function<std::unique_ptr<CheckedOutputStream> (const juce::File&, size_t bufferSize,
                                                                                std::atomic<bool>& failureFlag)>;

    // The default factories build a KestralumAudioProcessor without I/O threads and a file stream.
    explicit OfflineRenderer (ProcessorFactory makeProcessor = {}, StreamFactory openStream = {});

    // Cancels a running export and gives it at most 100 ms to end; one still held up by the
    // disk finishes on its own thread and its result goes nowhere.
    ~OfflineRenderer();

    // Message thread. Refuses (false, onDone dropped without a call) while an export runs.
    // onDone is later called once on the message thread with the result message.
    bool startExport (Job newJob, DoneCallback newOnDone);

    // Message thread: sends the running export's result somewhere else (a rebuilt interface).
    void setDoneCallback (DoneCallback newOnDone);

    // Whether the export thread ("KESTRALUM export") still works on an export.
    bool isThreadRunning() const noexcept;

    // Cancels the running export: every wait of the render ends at once, the result is
    // "Export cancelled" and the old output stays.
    void signalThreadShouldExit() noexcept;

    // The render itself, on the calling thread, through any processor. Writes the output
    // through a temporary file that replaces the old output only when the render succeeded.
    static bool renderFileThroughProcessor (const Job& job, juce::AudioProcessor& processor,
                                            juce::AudioFormatManager& formats, std::atomic<float>* progress,
                                            const std::function<bool()>& shouldCancel, juce::String& message,
                                            const StreamFactory& openStream = {});

    // 0 to 1, written by the export thread.
    std::atomic<float>& progress;

private:
    Job job;
    DoneCallback onDone;
    ProcessorFactory processorFactory;
    StreamFactory streamFactory;
    // The last export's processor, handed back on the message thread when that export ended.
    std::shared_ptr<juce::AudioProcessor> processor;

    bool resultPending = false; // message thread: an export started and its result is not delivered yet

    // Made on the message thread, so the export thread only copies it.
    juce::WeakReference<OfflineRenderer> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OfflineRenderer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineRenderer)
};

} // namespace kestralum
