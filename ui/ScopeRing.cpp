#include "ui/ScopeRing.h"

#include "engine/common/SampleFifo.h"

#include <algorithm>

namespace kestralum
{

void ScopeRing::pullFrom (SampleFifo& fifo) noexcept
{
    // Bounded by what the FIFO can hold, so a producer that never pauses cannot
    // keep the message thread here.
    for (int pass = 0; pass <= SampleFifo::capacity / chunkSize; ++pass)
    {
        const int n = fifo.pop (scratch, chunkSize);

        if (n <= 0)
            return;

        for (int i = 0; i < n; ++i)
        {
            ring[writeIndex] = scratch[i];
            writeIndex = (writeIndex + 1) & (size - 1);
        }
    }
}

void ScopeRing::copyLatest (float* dest, int n) const noexcept
{
    n = std::clamp (n, 0, size);
    const int start = (writeIndex - n + size) % size;

    // The newest n samples lie in at most two runs: up to the end of the ring, then from its start.
    const int firstRun = std::min (n, size - start);
    std::copy (ring + start, ring + start + firstRun, dest);
    std::copy (ring, ring + (n - firstRun), dest + firstRun);
}

} // namespace kestralum
