/*
 * Copies floats through a ring of atomic indices; each side copies data before storing its own
 * index, so the other sees only finished samples.
 */
#include "engine/common/SampleFifo.h"

#include <algorithm>
#include <cstring>

namespace kestralum
{

int SampleFifo::getFreeSpace() const noexcept
{
    const int r = readIndex.load();
    const int w = writeIndex.load();
    // Example: r = 10, w = 5 gives 4 free, one slot held back so a full ring never looks empty.
    return w >= r ? capacity - (w - r) - 1 : r - w - 1;
}

int SampleFifo::getNumReady() const noexcept
{
    const int r = readIndex.load();
    const int w = writeIndex.load();
    return w >= r ? w - r : w - r + capacity;
}

int SampleFifo::push (const float* samples, int count) noexcept
{
    const int toWrite = std::min (std::max (count, 0), getFreeSpace());
    if (toWrite <= 0)
        return 0;

    const int w = writeIndex.load();
    // A write that crosses the end splits in two: with w = 8190 and 5 samples, 2 go to the tail
    // and 3 to the start.
    const int first = std::min (toWrite, capacity - w);
    std::memcpy (data + w, samples, sizeof (float) * (size_t) first);
    std::memcpy (data, samples + first, sizeof (float) * (size_t) (toWrite - first));
    writeIndex.store ((w + toWrite) % capacity);
    return toWrite;
}

int SampleFifo::pop (float* destination, int maxCount) noexcept
{
    const int toRead = std::min (std::max (maxCount, 0), getNumReady());
    if (toRead <= 0)
        return 0;

    const int r = readIndex.load();
    const int first = std::min (toRead, capacity - r);
    std::memcpy (destination, data + r, sizeof (float) * (size_t) first);
    std::memcpy (destination + first, data, sizeof (float) * (size_t) (toRead - first));
    readIndex.store ((r + toRead) % capacity);
    return toRead;
}

} // namespace kestralum
