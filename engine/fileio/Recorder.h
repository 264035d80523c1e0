#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/fileio/DeferredDeleter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestralum
{

class CheckedOutputStream;

// Records the processor's output into a WAV, FLAC or Ogg Vorbis file. The audio thread hands
// each block over under a try-lock; the recorder's own thread writes the disk. Each recording
// has a thread of its own and is closed on another, so a disk that stops answering holds up
// neither the caller nor the next recording. The file is kept readable as it grows, so a
// process that dies mid-take leaves all but about the last second.
class Recorder
{
public:
    static constexpr const char* writerThreadName = "KESTRALUM recorder";

    // How much audio is written between the moments the file is made whole on disk (a WAV
    // header's sizes brought up to date and the stream's buffer handed to the system).
    static constexpr double flushIntervalSeconds = 0.5;

    // How long stop waits for the file to be closed before it reports it as still being written.
    static constexpr int closeWaitMs = 500;

    // Opens the file a recording goes to; a test puts a slow or failing disk in its place.
    using StreamFactory = std::function<std::unique_ptr<CheckedOutputStream> (const juce::File&, size_t bufferSize,
                                                                                std::atomic<bool>& failureFlag)>;

    // How a recording ended. Anything but a complete recording must be reported as such.
    struct Outcome
    {
        juce::File file;
        double sampleRate = 0.0;
        std::int64_t samplesWritten = 0;
        std::int64_t samplesLost = 0; // blocks left out: recorder busy or writer queue full
        bool writeFailed = false;
        bool stillWriting = false; // the disk had not closed the file when stop returned

        bool isComplete() const noexcept { return samplesLost == 0 && ! writeFailed && ! stillWriting; }
        // Not one sample arrived: the file holds a header only.
        bool isEmpty() const noexcept { return samplesWritten == 0; }
        // Empty for a complete recording that holds audio.
        juce::String describeProblem() const;
    };

    explicit Recorder (StreamFactory openStream = {});
    ~Recorder(); // stops as stop does; a recording whose disk hangs is left to close on its own

    // Message thread. Ends any running recording first. An existing file is never replaced:
    // the recording goes to the first free name "name 2", "name 3", ... (see getLastFile).
    bool start (const juce::File& file, double sampleRate, int formatIndex, juce::String* error = nullptr);
    // Message thread. Closes the file, waiting for that at most closeWaitMs; returns what the
    // recording came to (an empty outcome when idle).
    Outcome stop();

    // Audio thread: two channel pointers; never waits.
    void write (const float* const* channels, int numSamples) noexcept;

    static juce::String extensionForFormat (int formatIndex);

    bool isRecording() const noexcept { return activeWriter.load() != nullptr; }
    std::int64_t getSamplesWritten() const noexcept { return samplesWritten.load(); }
    std::int64_t getSamplesLost() const noexcept { return samplesLost.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    const juce::File& getLastFile() const noexcept { return lastFile; }
    const Outcome& getLastOutcome() const noexcept { return lastOutcome; }
    // The running recording's writing thread; null when idle.
    const juce::Thread* getWriterThread() const noexcept;

    // The message thread's side of the hand-off; held only to swap the active writer.
    juce::SpinLock& getWriterLock() noexcept { return writerLock; }

private:
    struct Take; // one recording's writer, its thread and what its stream reports

    StreamFactory streamFactory;
    DeferredDeleter closingTakes;
    std::unique_ptr<Take> take;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };
    juce::SpinLock writerLock;
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<std::int64_t> samplesLost { 0 };
    double sampleRate = 0.0;
    juce::File lastFile;
    Outcome lastOutcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recorder)
};

} // namespace kestralum
