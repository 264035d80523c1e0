#pragma once

#include "tests/support/TimeBounds.h"

#include <functional>
#include <string>

namespace kestralum::test
{

// Runs body in a forked child, so that a crash or a hang there fails one case instead of
// ending the test program: "" when it returned true in time, else what went wrong.
std::string runInChild (const std::function<bool()>& body, int timeoutMs = 20000 * kTimeBoundScale);

} // namespace kestralum::test
