#pragma once

namespace kestralum
{

class SampleFifo;

// The newest 4096 samples of one signal, drained from a SampleFifo on the message
// thread. A plain structure: its owner holds it by value, zero-initialised.
struct ScopeRing
{
    static constexpr int size = 4096;
    static constexpr int chunkSize = 1024;

    float ring[size];     // the slot at writeIndex holds the oldest sample
    float scratch[chunkSize];
    int writeIndex;

    // Moves every sample waiting in the FIFO into the ring; the ring's only consumer.
    void pullFrom (SampleFifo& fifo) noexcept;

    // Writes the newest min(n, 4096) samples to dest, oldest first.
    void copyLatest (float* dest, int n) const noexcept;
};

} // namespace kestralum
