#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace kestralum
{

// The real-time tests rely on this counter seeing every kind of heap allocation.
TEST (AllocationCounter, SeesNewMallocAndFrameworkBuffers)
{
    test::AllocationCounter counter;
    auto viaNew = std::make_unique<int> (3);
    EXPECT_EQ (counter.count(), 1);

    void* volatile viaMalloc = std::malloc (64); // volatile: the pair must not be optimised away
    EXPECT_EQ (counter.count(), 2);
    std::free (viaMalloc);

    juce::AudioBuffer<float> buffer (2, 512); // the framework's buffers use malloc
    EXPECT_GE (counter.count(), 3);
}

TEST (AllocationCounter, IgnoresOtherThreads)
{
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&] {
        while (! go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            auto elsewhere = std::make_unique<int> (i);
        done.store (true);
    });

    {
        test::AllocationCounter counter;
        go.store (true);
        while (! done.load())
            std::this_thread::yield();
        EXPECT_EQ (counter.count(), 0);
    }
    other.join();
}

} // namespace kestralum
