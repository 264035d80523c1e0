#pragma once

#include "tests/support/Watchdog.h"

#include <functional>
#include <string>

namespace kestralum::test
{

// Runs body in a forked child, so that a crash or a hang there fails one case instead of
// ending the test program: "" when it returned true in time, else what went wrong. A test
// that calls it must run in a test process of its own, as every CTest case does: the child has
// only the forking thread, and a lock another thread held stays held there.
std::string runInChild (const std::function<bool()>& body, int timeoutMs = 20000 * kWatchdogScale);

} // namespace kestralum::test
