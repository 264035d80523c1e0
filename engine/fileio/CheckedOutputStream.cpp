/*
 * Wraps a juce::FileOutputStream so that every write, seek and flush result passes through check.
 * check sets the shared failure flag whenever a result is false. Nothing here ever clears the
 * flag, so one failure stays visible to the owner.
 */
#include "engine/fileio/CheckedOutputStream.h"

namespace kestralum
{

CheckedOutputStream::CheckedOutputStream (const juce::File& file, size_t bufferSize, std::atomic<bool>& failureFlag)
    : stream (file, bufferSize), failed (failureFlag)
{
    // A stream that did not open leaves opened false, so the destructor neither flushes nor
    // records a failure.
    if (! stream.openedOk())
        return;

    // A file stream opened on an existing file appends to it.
    opened = stream.getPosition() == 0 || (stream.setPosition (0) && stream.truncate().wasOk());
}

CheckedOutputStream::~CheckedOutputStream()
{
    if (opened)
    {
        stream.flush();
        check (stream.getStatus().wasOk());
    }
}

bool CheckedOutputStream::check (bool ok) noexcept
{
    if (! ok)
        failed.store (true);
    return ok;
}

void CheckedOutputStream::flush()
{
    stream.flush();
    check (stream.getStatus().wasOk());
}

bool CheckedOutputStream::setPosition (juce::int64 newPosition) { return check (stream.setPosition (newPosition)); }

juce::int64 CheckedOutputStream::getPosition() { return stream.getPosition(); }

bool CheckedOutputStream::write (const void* data, size_t numBytes)
{
    return check (stream.write (data, numBytes) && stream.getStatus().wasOk());
}

} // namespace kestralum
