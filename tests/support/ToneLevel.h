#pragma once

#include <vector>

namespace kestralum::test
{

// Level in dB of one frequency component (a sine of amplitude A reads 20 log10 A),
// from a Hann-windowed single-bin DFT; for checking that a tone is present or gone.
double toneLevelDb (const std::vector<float>& samples, double hz, double sampleRate);

} // namespace kestralum::test
