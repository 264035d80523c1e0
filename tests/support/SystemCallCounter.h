#pragma once

#include <cstdint>

namespace kestralum::test
{

// Counts the system calls made on the calling thread while a scope is alive, through the
// C library's wrappers that a real-time thread could reach: writing, reading, polling and
// sleeping. The test binaries define these wrappers themselves and pass each call on, so
// the framework's calls are seen too (posting a message writes to the message loop's pipe).
class SystemCallCounter
{
public:
    SystemCallCounter();
    ~SystemCallCounter();

    std::int64_t count() const;
    // The writes among them (writes, sends and event-descriptor signals).
    std::int64_t writes() const;
    // The reads among them (reads from a descriptor, at its position or at an offset).
    std::int64_t reads() const;

    SystemCallCounter (const SystemCallCounter&) = delete;
    SystemCallCounter& operator= (const SystemCallCounter&) = delete;

private:
    std::int64_t startCount;
    std::int64_t startWrites;
    std::int64_t startReads;
    bool wasCounting;
};

} // namespace kestralum::test
