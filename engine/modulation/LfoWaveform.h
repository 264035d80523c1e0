#pragma once

namespace kestralum
{

// Value of an LFO shape at phase 0..1: 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 S&H (returns held),
// 5 Gate; every other shape (6 Voice Env included) gives 0. Shared by the audio path and the display.
float lfoWaveform (int shape, double phase, float held) noexcept;

} // namespace kestralum
