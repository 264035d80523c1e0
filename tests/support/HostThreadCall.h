#pragma once

#include "tests/support/WindowManagerAtoms.h"

#include <atomic>
#include <functional>
#include <thread>

namespace kestralum::test
{

// Makes a call on a host thread of its own while this, the message thread, keeps running its
// loop, as a host's message loop does while another of its threads calls the plug-in.
inline void callFromHostThread (const std::function<void()>& call)
{
    std::atomic<bool> done { false };
    std::thread host ([&] {
        call();
        done.store (true);
    });
    pumpMessagesUntil ([&] { return done.load(); });
    host.join();
}

} // namespace kestralum::test
