#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/fileio/DeferredDeleter.h"

#include <atomic>
#include <memory>

namespace kestralum
{

class LoopingReaderSource;
class ReadAheadSource;

// Streams an audio file from disk as the standalone application's input. The file is read
// ahead on its own thread and resampled to the device rate; the audio thread only copies.
// A file's reader is deleted on a thread of its own when the file is replaced or the player
// goes, so a read that hangs never holds up the caller nor the file that follows.
class FilePlayer
{
public:
    static constexpr const char* readerThreadName = "KESTRALUM file reader";

    FilePlayer();
    // Gives the reader at most 100 ms to end; one whose read hangs is left to end on its own.
    ~FilePlayer();

    // A file opened and read ahead, ready to be taken by a player. Opening may wait on a slow
    // disk, so it can be done on any thread; one that is dropped has its reader deleted on a
    // thread of its own, since that may wait for a read that hangs.
    struct OpenedFile
    {
        OpenedFile();
        OpenedFile (OpenedFile&&) noexcept;
        OpenedFile& operator= (OpenedFile&&) noexcept;
        ~OpenedFile();

        juce::File file;
        std::unique_ptr<ReadAheadSource> readAhead; // null when the file cannot be played
        const LoopingReaderSource* source = nullptr; // what readAhead reads, owned by it
        int channels = 0;
        double sampleRate = 0.0;
        juce::String error; // why, when readAhead is null
    };

    // Any thread; formats must stay unchanged meanwhile. The reader keeps them to open the
    // file again, which it may do after the player is gone.
    static OpenedFile openFile (const std::shared_ptr<juce::AudioFormatManager>& formats, const juce::File& file,
                                bool looping);

    // Message thread. On failure the current file stays loaded and error (if given) says why.
    bool loadFile (const juce::File& file, juce::String* error = nullptr);
    bool takeFile (OpenedFile opened, juce::String* error = nullptr);
    void play();
    void stop();
    void stopAndRewind();
    void setLooping (bool shouldLoop);
    bool isLooping() const noexcept { return looping; }
    void setPositionSeconds (double seconds);
    double getPositionSeconds() const;
    double getLengthSeconds() const;
    juce::int64 getLengthFrames() const; // at the file's own rate
    // False while the length is a header's claim that decoding has not yet borne out.
    bool isLengthMeasured() const noexcept;
    bool isPlaying() const;
    bool hasFile() const noexcept { return readAhead != nullptr; }
    const juce::File& getCurrentFile() const noexcept { return currentFile; }
    int getFileChannels() const noexcept { return fileChannels.load(); }
    juce::AudioFormatManager& getFormatManager() noexcept { return *formatManager; }
    // For an open on another thread, which may outlive the player while its disk hangs.
    std::shared_ptr<juce::AudioFormatManager> shareFormatManager() const noexcept { return formatManager; }
    // The loaded file's reading thread; null without a file.
    const juce::Thread* getReaderThread() const noexcept;

    // Called with the processor's prepare and release; sampleRate must be above 0.
    void prepareToPlay (double sampleRate, int blockSize);
    void releaseResources();

    // Audio thread: fills the first numChannels channels of buffer with the file, or silence.
    void getNextAudioBlock (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    // Shared with the reader, which may open the file again after the player is gone.
    std::shared_ptr<juce::AudioFormatManager> formatManager;
    DeferredDeleter retiredReaders;
    juce::AudioTransportSource transport;
    std::unique_ptr<ReadAheadSource> readAhead; // reads the file on its own thread for the transport
    const LoopingReaderSource* fileSource = nullptr; // what readAhead reads, owned by it
    juce::File currentFile;
    std::atomic<int> fileChannels { 0 };
    bool looping = true;
    std::atomic<bool> prepared { false };
    int preparedBlockSize = 1; // the transport's resampler only has room for this many at once

    // The transport's rate (it has no getter); the framework starts it at 44100.
    std::atomic<double> transportRate { 44100.0 };

    // Play state kept here rather than by stopping the transport: its stop waits for an
    // audio callback, and none comes while the live input is selected.
    std::atomic<bool> playRequested { false };
    bool pulling = false; // audio thread only: the last block came from the file

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayer)
};

} // namespace kestralum
