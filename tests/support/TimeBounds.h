#pragma once

namespace kestralum::test
{

// Instrumented builds run several times slower; a time bound that shows a fault in the shipped
// build stretches by this factor there, so it still catches a hang without failing on the overhead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTimeBoundScale = 40;
#else
constexpr int kTimeBoundScale = 1;
#endif

} // namespace kestralum::test
