#pragma once

#include <atomic>

namespace kestralum
{

// Single-producer single-consumer ring of floats; one slot always stays free.
class SampleFifo
{
public:
    static constexpr int capacity = 8192;

    // Producer: writes what fits and drops the rest. Returns the number written.
    int push (const float* samples, int count) noexcept;

    // Consumer: reads up to maxCount ready samples. Returns the number read.
    int pop (float* destination, int maxCount) noexcept;

    int getNumReady() const noexcept;
    int getFreeSpace() const noexcept;

private:
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    float data[capacity] {};
};

} // namespace kestralum
