#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kestralum
{

// Renders a whole audio file through the current sound into a 24-bit stereo WAV file,
// on its own thread and through a private processor, so live audio runs on untouched.
class OfflineRenderer : public juce::Thread
{
public:
    struct Job
    {
        juce::File input;
        juce::File output;       // the WAV file to create or replace
        juce::MemoryBlock state; // the live processor's getStateInformation
    };

    using DoneCallback = std::function<void (bool ok, juce::String message)>;
    using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    // The default factory builds a KestralumAudioProcessor without I/O threads.
    explicit OfflineRenderer (ProcessorFactory makeProcessor = {});
    ~OfflineRenderer() override;

    // Message thread. Refuses (false, onDone dropped without a call) while an export runs.
    // onDone is later called once on the message thread with the result message.
    bool startExport (Job newJob, DoneCallback newOnDone);

    // Message thread: sends the running export's result somewhere else (a rebuilt interface).
    void setDoneCallback (DoneCallback newOnDone);

    void run() override;

    // The render itself, on the calling thread, through any processor. Writes the output
    // through a temporary file that replaces the old output only when the render succeeded.
    static bool renderFileThroughProcessor (const Job& job, juce::AudioProcessor& processor,
                                            juce::AudioFormatManager& formats, std::atomic<float>* progress,
                                            const std::function<bool()>& shouldCancel, juce::String& message);

    // 0 to 1, written by the export thread.
    std::atomic<float> progress { 0.0f };

private:
    Job job;
    DoneCallback onDone;
    juce::AudioFormatManager formatManager;
    ProcessorFactory processorFactory;
    std::unique_ptr<juce::AudioProcessor> processor;

    bool resultPending = false; // message thread: an export started and its result is not delivered yet

    // Made on the message thread, so the export thread only copies it.
    juce::WeakReference<OfflineRenderer> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OfflineRenderer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineRenderer)
};

} // namespace kestralum
