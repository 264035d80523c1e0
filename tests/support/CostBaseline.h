#pragma once

#include <chrono>
#include <functional>

namespace kestralum::test
{

// A wall-clock cost is only ever compared with a baseline measured in the same run on the same
// machine, the same work without the fault: load and instrumented builds slow both alike. A cost
// is out of line when it exceeds the baseline this many times.
constexpr double kBaselineMargin = 5.0;

inline double millisecondsOf (const std::function<void()>& action)
{
    const auto started = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
}

} // namespace kestralum::test
