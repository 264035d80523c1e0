#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestralum::test
{

// Instrumented builds run several times slower: a watchdog's limit stretches by this factor there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWatchdogScale = 40;
#else
constexpr int kWatchdogScale = 1;
#endif

// Ends the test process with a failure when its scope is not left within the given time, so
// a case that hangs fails on its own instead of holding up the whole test run.
class Watchdog
{
public:
    Watchdog (std::string what, int timeoutMs);
    ~Watchdog();

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

} // namespace kestralum::test
