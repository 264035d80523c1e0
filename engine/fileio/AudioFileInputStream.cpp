#include "engine/fileio/AudioFileInputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{

std::unique_ptr<AudioFileInputStream> AudioFileInputStream::open (const juce::File& file, OpenResult& result)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
    {
        result = OpenResult::notFound;
        return nullptr;
    }
    if (S_ISDIR (info.st_mode))
    {
        result = OpenResult::isFolder;
        return nullptr;
    }
    // Asked before opening: opening a pipe waits for a writer, and a device may act on it.
    if (! S_ISREG (info.st_mode))
    {
        result = OpenResult::notRegularFile;
        return nullptr;
    }

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        result = OpenResult::cannotOpen;
        return nullptr;
    }

    // The name may have been pointed elsewhere since it was asked.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        result = OpenResult::notRegularFile;
        return nullptr;
    }

    result = OpenResult::opened;
    return std::unique_ptr<AudioFileInputStream> (new AudioFileInputStream (fd, (juce::int64) info.st_size));
}

AudioFileInputStream::AudioFileInputStream (int descriptor, juce::int64 size)
    : fd (descriptor), fileSize (size), readableLength (size), buffer ((size_t) bufferSize)
{
}

AudioFileInputStream::~AudioFileInputStream() { ::close (fd); }

void AudioFileInputStream::setReadableLength (juce::int64 bytes) noexcept
{
    readableLength = std::clamp<juce::int64> (bytes, 0, fileSize);
}

void AudioFileInputStream::stopBuffering() noexcept
{
    buffer.free();
    bufferLength = 0;
}

bool AudioFileInputStream::isExhausted()
{
    if (position < readableLength)
        return false;
    reachedEnd.store (true, std::memory_order_relaxed);
    return true;
}

juce::int64 AudioFileInputStream::readFromDisk (char* dest, juce::int64 start, juce::int64 wanted)
{
    juce::int64 done = 0;
    while (done < wanted)
    {
        const auto got = ::pread (fd, dest + done, (size_t) (wanted - done), (off_t) (start + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // A read error, or the file shrank since it was opened: its end is here now, or
            // the decoders that trust the length would ask for the missing bytes for ever.
            readableLength = std::max<juce::int64> (0, start + done);
            break;
        }
        done += got;
    }
    return done;
}

int AudioFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    juce::int64 done = 0;
    for (;;)
    {
        const auto wanted = std::min<juce::int64> ((juce::int64) maxBytesToRead - done, readableLength - position - done);
        if (wanted <= 0)
            break;

        const auto at = position + done;
        if (at >= bufferStart && at < bufferStart + bufferLength)
        {
            const auto n = std::min (wanted, bufferStart + bufferLength - at);
            std::memcpy (dest + done, buffer.get() + (at - bufferStart), (size_t) n);
            done += n;
            continue;
        }

        if (wanted >= bufferSize || buffer == nullptr)
        {
            done += readFromDisk (dest + done, at, wanted); // large reads gain nothing from the buffer
            break;
        }

        bufferStart = at;
        bufferLength = readFromDisk (buffer.get(), at, std::min<juce::int64> (bufferSize, readableLength - at));
        if (bufferLength == 0)
            break;
    }
    position += done;
    if (maxBytesToRead > 0 && done == 0)
        reachedEnd.store (true, std::memory_order_relaxed);
    return (int) done;
}

bool AudioFileInputStream::setPosition (juce::int64 newPosition)
{
    // Past the end is allowed, as for any file: the readers' chunk walks rely on getting there.
    position = std::max<juce::int64> (0, newPosition);
    if (position < readableLength)
        reachedEnd.store (false, std::memory_order_relaxed); // a seek back: the decoder reads on
    return true;
}

} // namespace kestralum
