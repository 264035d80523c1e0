#pragma once

#include "tests/support/TimeBounds.h"

#include <functional>
#include <string>

namespace kestralum::test
{

// Runs body in a forked child, so that a crash or a hang there fails one case instead of
// ending the test program: "" when it returned true in time, else what went wrong. A test
// that calls it runs in a test process of its own (tests/CMakeLists.txt lists them): the
// child has only the forking thread, and a lock another thread held stays held there.
std::string runInChild (const std::function<bool()>& body, int timeoutMs = 20000 * kTimeBoundScale);

} // namespace kestralum::test
