/*
 * Runs each deletion on a detached thread and counts the deletions under a mutex. The count and
 * the condition variable live in a shared State, so threads still running after the deleter is
 * gone keep it alive. waitUntilDone sleeps on the condition until the count reaches zero or the
 * time runs out.
 */
#include "engine/fileio/DeferredDeleter.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestralum
{

struct DeferredDeleter::State
{
    mutable std::mutex mutex;
    std::condition_variable finished;
    int pending = 0;

    void finishOne()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            --pending;
        }
        finished.notify_all();
    }
};

DeferredDeleter::DeferredDeleter() : state (std::make_shared<State>()) {}

DeferredDeleter::~DeferredDeleter() = default;

void DeferredDeleter::run (std::function<void()> deletion)
{
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        // Counted before the thread starts, so a waitUntilDone called right after run already sees
        // this deletion as pending.
        ++state->pending;
    }
    auto job = std::make_shared<std::function<void()>> (std::move (deletion));
    try
    {
        std::thread ([shared = state, job] {
            juce::Thread::setCurrentThreadName ("KESTRALUM cleanup");
            (*job)();
            shared->finishOne();
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: better to wait here than to keep the object for ever.
        (*job)();
        state->finishOne();
    }
}

bool DeferredDeleter::waitUntilDone (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (state->mutex);
    // A negative timeout becomes 0, which checks the count just once.
    return state->finished.wait_for (lock, std::chrono::milliseconds (std::max (0, timeoutMs)),
                                     [this] { return state->pending == 0; });
}

int DeferredDeleter::getNumPending() const
{
    const std::lock_guard<std::mutex> lock (state->mutex);
    return state->pending;
}

} // namespace kestralum
