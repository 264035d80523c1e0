/*
 * Counts, per thread, calls into a set of C library write, read, wait and sleep functions. It
 * defines functions of the same names that update thread-local counters and then forward to the
 * next definition, found with dlsym(RTLD_NEXT). A SystemCallCounter turns counting on for its own
 * thread and reports the calls, writes and reads made since it was built. Its destructor restores
 * the earlier flag, so counters nest. The forwarding addresses are cached in an atomic table that
 * is filled during static initialisation.
 */
#include "SystemCallCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/select.h> // declared through <cstdlib> anyway

// Only headers that cannot be avoided declare any of the wrapped functions here: each is defined below with
// C linkage and the C library's signature, and hands the call to the next definition (the C
// library's, or a sanitizer's that wraps it in turn).
namespace
{
using SignedSize = long; // ssize_t on Linux x86-64

// Thread-local, so calls on other threads never reach a counter; the totals only grow, and each
// counter subtracts its starting values.
thread_local bool countingOnThisThread = false;
thread_local std::int64_t callsOnThisThread = 0;
thread_local std::int64_t writesOnThisThread = 0;
thread_local std::int64_t readsOnThisThread = 0;

// Every wrapped call adds to the total, and writes and reads are also tallied apart; poll, select,
// epoll_wait and the sleeps count only in the total.
inline void countCall (bool isWrite, bool isRead = false) noexcept
{
    if (countingOnThisThread)
    {
        ++callsOnThisThread;
        if (isWrite)
            ++writesOnThisThread;
        if (isRead)
            ++readsOnThisThread;
    }
}

// Indexes both wrappedNames and nextDefinitions, so all three must list the functions in the same
// order; numWrapped sizes the tables.
enum Wrapped
{
    writeCall,
    writevCall,
    sendCall,
    sendtoCall,
    sendmsgCall,
    eventfdWriteCall,
    readCall,
    preadCall,
    pread64Call,
    pollCall,
    selectCall,
    epollWaitCall,
    nanosleepCall,
    usleepCall,
    schedYieldCall,
    numWrapped
};

constexpr const char* wrappedNames[numWrapped] { "write", "writev", "send", "sendto", "sendmsg", "eventfd_write",
                                                 "read", "pread", "pread64", "poll", "select", "epoll_wait", "nanosleep", "usleep",
                                                 "sched_yield" };

// Null until looked up; atomic because any thread may make the first call.
std::atomic<void*> nextDefinitions[numWrapped] {};

// Looked up before main; a call that comes earlier (a static constructor that writes) looks
// its own up then.
template <typename Function>
Function next (Wrapped which) noexcept
{
    auto* found = nextDefinitions[which].load (std::memory_order_acquire);

    if (found == nullptr)
    {
        found = dlsym (RTLD_NEXT, wrappedNames[which]);
        if (found == nullptr)
            std::abort(); // a counter that passes calls nowhere would break the whole binary
        nextDefinitions[which].store (found, std::memory_order_release);
    }

    return reinterpret_cast<Function> (found);
}

// Looking every name up during static initialisation means later calls, including those inside a
// counted section, only read the cache.
const bool allLookedUp = []
{
    for (int i = 0; i < numWrapped; ++i)
        next<void*> ((Wrapped) i);
    return true;
}();
} // namespace

extern "C"
{
// Each wrapper counts first, then passes its arguments unchanged to the next definition and
// returns that result.
SignedSize write (int fd, const void* data, std::size_t size)
{
    countCall (true);
    return next<SignedSize (*) (int, const void*, std::size_t)> (writeCall) (fd, data, size);
}

SignedSize writev (int fd, const void* vectors, int count)
{
    countCall (true);
    return next<SignedSize (*) (int, const void*, int)> (writevCall) (fd, vectors, count);
}

SignedSize send (int fd, const void* data, std::size_t size, int flags)
{
    countCall (true);
    return next<SignedSize (*) (int, const void*, std::size_t, int)> (sendCall) (fd, data, size, flags);
}

SignedSize sendto (int fd, const void* data, std::size_t size, int flags, const void* address, unsigned addressSize)
{
    countCall (true);
    return next<SignedSize (*) (int, const void*, std::size_t, int, const void*, unsigned)> (sendtoCall) (
        fd, data, size, flags, address, addressSize);
}

SignedSize sendmsg (int fd, const void* message, int flags)
{
    countCall (true);
    return next<SignedSize (*) (int, const void*, int)> (sendmsgCall) (fd, message, flags);
}

int eventfd_write (int fd, std::uint64_t value)
{
    countCall (true);
    return next<int (*) (int, std::uint64_t)> (eventfdWriteCall) (fd, value);
}

// Reads are counted with isWrite false and isRead true.
SignedSize read (int fd, void* data, std::size_t size)
{
    countCall (false, true);
    return next<SignedSize (*) (int, void*, std::size_t)> (readCall) (fd, data, size);
}

SignedSize pread (int fd, void* data, std::size_t size, long offset)
{
    countCall (false, true);
    return next<SignedSize (*) (int, void*, std::size_t, long)> (preadCall) (fd, data, size, offset);
}

SignedSize pread64 (int fd, void* data, std::size_t size, long offset)
{
    countCall (false, true);
    return next<SignedSize (*) (int, void*, std::size_t, long)> (pread64Call) (fd, data, size, offset);
}

int poll (void* fds, unsigned long count, int timeout)
{
    countCall (false);
    return next<int (*) (void*, unsigned long, int)> (pollCall) (fds, count, timeout);
}

int select (int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* timeout)
{
    countCall (false);
    return next<int (*) (int, fd_set*, fd_set*, fd_set*, timeval*)> (selectCall) (count, readable, writable, failed,
                                                                                 timeout);
}

int epoll_wait (int fd, void* events, int maxEvents, int timeout)
{
    countCall (false);
    return next<int (*) (int, void*, int, int)> (epollWaitCall) (fd, events, maxEvents, timeout);
}

int nanosleep (const void* duration, void* remaining)
{
    countCall (false);
    return next<int (*) (const void*, void*)> (nanosleepCall) (duration, remaining);
}

int usleep (unsigned microseconds)
{
    countCall (false);
    return next<int (*) (unsigned)> (usleepCall) (microseconds);
}

int sched_yield()
{
    countCall (false);
    return next<int (*)()> (schedYieldCall)();
}
}

namespace kestralum::test
{

// Snapshots the thread's counters and its earlier counting flag before switching counting on.
// allLookedUp is still false only if this runs before the static initialiser above, and the
// process then aborts.
SystemCallCounter::SystemCallCounter()
    : startCount (callsOnThisThread), startWrites (writesOnThisThread), startReads (readsOnThisThread), wasCounting (countingOnThisThread)
{
    if (! allLookedUp)
        std::abort();
    countingOnThisThread = true;
}

// Restores the flag rather than clearing it, so when an inner counter ends, an outer one keeps
// counting.
SystemCallCounter::~SystemCallCounter() { countingOnThisThread = wasCounting; }

// Differences from the snapshot, so an outer counter also includes calls made while an inner one
// was alive.
std::int64_t SystemCallCounter::count() const { return callsOnThisThread - startCount; }

std::int64_t SystemCallCounter::writes() const { return writesOnThisThread - startWrites; }

std::int64_t SystemCallCounter::reads() const { return readsOnThisThread - startReads; }

} // namespace kestralum::test
