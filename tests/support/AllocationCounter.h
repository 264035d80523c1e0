#pragma once

#include <cstddef>
#include <cstdint>

namespace kestralum::test
{

// Counts heap allocations made on the calling thread while a scope is alive.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::int64_t count() const;
    // The largest single allocation in bytes.
    std::size_t largest() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::int64_t startCount;
    std::size_t outerLargest;
    bool wasCounting;
};

} // namespace kestralum::test
