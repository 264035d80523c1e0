/*
 * Counts heap allocations made on one thread while an AllocationCounter is alive. Under a
 * sanitizer the count comes from its malloc hook; otherwise the C allocation functions are
 * replaced and forward to glibc's internal entry points, and every form of new and delete is
 * routed through malloc and free so both kinds are counted. The counters are thread_local, so
 * allocations on other threads never show up. Each counter saves the thread's state when built and
 * restores it when destroyed, so counters can nest.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Set by a counter's constructor and restored by its destructor; while it is false, allocations
// are not recorded.
thread_local bool countingOnThisThread = false;
// Never reset: a counter reports how far this total has moved since it was built.
thread_local std::int64_t allocationsOnThisThread = 0;
// Zeroed by each new counter so that largest() sees only that counter's scope.
thread_local std::size_t largestOnThisThread = 0;

inline void countAllocation (std::size_t size) noexcept
{
    if (countingOnThisThread)
    {
        ++allocationsOnThisThread;
        if (size > largestOnThisThread)
            largestOnThisThread = size;
    }
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc and new; their allocation hook sees every allocation made
// through either, so the counter stays as strict as in a plain build.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, std::size_t size) { countAllocation (size); }
void onFree (const volatile void*) {}

// Installed during static initialization; the constructor aborts when this is false.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
} // namespace
#else
// The C allocation functions are replaced too, so memory that the framework takes with
// malloc (audio buffers, heap blocks) counts like memory taken with new.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

// Counted before forwarding, so a request that fails still counts.
void* malloc (std::size_t size)
{
    countAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Each realloc counts as one allocation of the new size, whether it grows or shrinks the
    // block.
    countAllocation (size);
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation (size);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation (size);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

namespace
{
// new and delete go through malloc and free, which do the counting.
void* allocate (std::size_t size)
{
    // A request for zero bytes becomes one byte, because new must return a distinct non-null
    // pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment: 10 bytes at 16 become (10 +
    // 15) / 16 * 16 = 16.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Returns null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every new above ends in malloc or aligned_alloc, so plain free releases all of them; the size
// and alignment arguments are ignored.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#endif

namespace kestralum::test
{

// The running total keeps going under a nested counter, so an outer counter's count includes the
// inner one's allocations.
AllocationCounter::AllocationCounter()
    : startCount (allocationsOnThisThread), outerLargest (largestOnThisThread), wasCounting (countingOnThisThread)
{
    largestOnThisThread = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (! hooksInstalled)
        std::abort(); // counting nothing would pass every real-time test
#endif
    countingOnThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restored rather than cleared, so an outer counter keeps counting after an inner one ends.
    countingOnThisThread = wasCounting;
    // If the outer scope had seen 64 bytes and the inner one 200, the outer counter now reports
    // 200.
    largestOnThisThread = std::max (largestOnThisThread, outerLargest);
}

std::int64_t AllocationCounter::count() const { return allocationsOnThisThread - startCount; }

std::size_t AllocationCounter::largest() const { return largestOnThisThread; }

} // namespace kestralum::test
