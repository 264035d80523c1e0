#include "ui/ScopeRing.h"

#include "engine/SampleFifo.h"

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

    for (int k = 0; k < n; ++k)
        dest[k] = ring[(start + k) % size];
}

} // namespace kestralum
