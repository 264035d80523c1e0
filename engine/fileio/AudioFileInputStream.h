#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kestralum
{

// Reads an audio file through a descriptor opened without blocking, so a pipe or a device
// that carries an audio file's name can never stall the caller. Readers see the file only up
// to its readable length, which starts as the file's size and can be cut shorter. A read
// that finds nothing where bytes were expected (a file cut while it is read) ends the file
// there, so a decoder that waits for more data sees the end instead of spinning. While a file
// is opened, small reads are served from a buffer filled by one large read, as decoders read
// their headers a few bytes at a time and each read may wait on a slow disk.
class AudioFileInputStream : public juce::InputStream
{
public:
    enum class OpenResult
    {
        opened,
        notFound,       // missing
        isFolder,
        notRegularFile, // a pipe, a socket or a device
        cannotOpen      // no permission, or the system refused
    };

    static constexpr int bufferSize = 65536;

    // Null unless the path names a regular file (or a link to one) that could be opened.
    static std::unique_ptr<AudioFileInputStream> open (const juce::File& file, OpenResult& result);

    ~AudioFileInputStream() override;

    juce::int64 getFileSize() const noexcept { return fileSize; }
    void setReadableLength (juce::int64 bytes) noexcept;

    // Once the file is open: every read goes to the disk, so bytes read long before never
    // stand in for a file cut while it plays.
    void stopBuffering() noexcept;

    juce::int64 getTotalLength() override { return readableLength; }
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    // Whether a reader asked for bytes past the end (or was told it is there) and has not
    // moved back into the file since: the decoder has used up the file, whatever its header
    // said about the length.
    bool hasReachedEnd() const noexcept { return reachedEnd.load (std::memory_order_relaxed); }
    void clearReachedEnd() noexcept { reachedEnd.store (false, std::memory_order_relaxed); }

private:
    AudioFileInputStream (int descriptor, juce::int64 size);

    // Reads from the disk at start until wanted bytes arrived or the file ended; a read that
    // finds nothing cuts the readable length there.
    juce::int64 readFromDisk (char* dest, juce::int64 start, juce::int64 wanted);

    const int fd;
    const juce::int64 fileSize;
    juce::int64 readableLength;
    juce::int64 position = 0;
    juce::HeapBlock<char> buffer;
    juce::int64 bufferStart = 0, bufferLength = 0;
    std::atomic<bool> reachedEnd { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileInputStream)
};

} // namespace kestralum
