#pragma once

namespace kestralum
{

// One LFO: its settings (copied from the parameters every sub-block), then its running state.
struct LfoSlot
{
    int shape = 0; // 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 S&H, 5 Gate, 6 Voice Env
    float rate = 1.0f; // Hz, when not synced
    bool sync = false;
    float beats = 1.0f; // length of one cycle in quarter notes, when synced
    float depth = 1.0f;
    int destination = 0; // 0 = none, 1..27
    float amount = 0.0f; // -1..1

    double phase = 0.0;
    float value = 0.0f;
    float smoothed = 0.0f;
    float held = 0.0f; // sample-and-hold value, -1..1
};

} // namespace kestralum
