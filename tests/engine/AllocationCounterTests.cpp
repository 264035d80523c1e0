#include "tests/support/AllocationCounter.h"
#include "tests/support/SystemCallCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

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

// The real-time tests rely on this counter seeing a plain write and the framework's message
// posting (which wakes the message loop through a pipe), and nothing of other threads.
TEST (SystemCallCounter, SeesWritesAndPostedMessagesOfItsThreadOnly)
{
    int ends[2] {};
    ASSERT_EQ (pipe (ends), 0);
    const char byte = 1;
    {
        test::SystemCallCounter counter;
        EXPECT_EQ (write (ends[1], &byte, 1), 1);
        EXPECT_EQ (counter.writes(), 1);
    }

    std::atomic<int> delivered { 0 };
    std::int64_t postWrites = 0, otherThreadCalls = 0;
    std::thread poster ([&] {
        test::SystemCallCounter counter;
        juce::MessageManager::callAsync ([&] { ++delivered; });
        postWrites = counter.writes();
    });
    {
        test::SystemCallCounter counter;
        poster.join();
        otherThreadCalls = counter.count();
    }
    EXPECT_EQ (postWrites, 1);
    EXPECT_EQ (otherThreadCalls, 0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (delivered.load(), 1);
    close (ends[0]);
    close (ends[1]);
}

} // namespace kestralum
