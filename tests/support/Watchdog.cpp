/*
 * Starts a thread that waits for the destructor's signal. If the timeout passes first, the thread
 * prints the label and ends the process with code 3.
 */
#include "tests/support/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kestralum::test
{

Watchdog::Watchdog (std::string what, int timeoutMs)
{
    thread = std::thread ([this, what = std::move (what), timeoutMs] {
        std::unique_lock<std::mutex> lock (mutex);
        if (! finished.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return done; }))
        {
            std::fprintf (stderr, "\nHUNG: %s did not finish within %d ms\n", what.c_str(), timeoutMs);
            std::fflush (stderr);
            // _Exit skips destructors and atexit handlers, so the stuck test cannot stall exit.
            std::_Exit (3);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }
    finished.notify_all();
    thread.join();
}

} // namespace kestralum::test
