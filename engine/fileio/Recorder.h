#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestralum
{

// Records the processor's output into a WAV, FLAC or Ogg Vorbis file. The audio thread hands
// each block over under a try-lock; the recorder's own thread writes the disk.
class Recorder
{
public:
    // How a recording ended. Anything but a complete recording must be reported as such.
    struct Outcome
    {
        juce::File file;
        double sampleRate = 0.0;
        std::int64_t samplesWritten = 0;
        std::int64_t samplesLost = 0; // blocks left out: recorder busy or writer queue full
        bool writeFailed = false;

        bool isComplete() const noexcept { return samplesLost == 0 && ! writeFailed; }
        // Not one sample arrived: the file holds a header only.
        bool isEmpty() const noexcept { return samplesWritten == 0; }
        // Empty for a complete recording that holds audio.
        juce::String describeProblem() const;
    };

    Recorder();
    ~Recorder();

    // Message thread. Ends any running recording first. An existing file is never replaced:
    // the recording goes to the first free name "name 2", "name 3", ... (see getLastFile).
    bool start (const juce::File& file, double sampleRate, int formatIndex, juce::String* error = nullptr);
    // Message thread. Closes the file; returns what the recording came to (an empty outcome when idle).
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
    const juce::TimeSliceThread& getWriterThread() const noexcept { return writerThread; }

    // The message thread's side of the hand-off; held only to swap the active writer.
    juce::SpinLock& getWriterLock() noexcept { return writerLock; }

private:
    juce::TimeSliceThread writerThread { "KESTRALUM recorder" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };
    juce::SpinLock writerLock;
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<std::int64_t> samplesLost { 0 };
    std::atomic<bool> writeFailed { false };
    double sampleRate = 0.0;
    juce::File lastFile;
    Outcome lastOutcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recorder)
};

} // namespace kestralum
