#pragma once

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

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::int64_t startCount;
    bool wasCounting;
};

} // namespace kestralum::test
