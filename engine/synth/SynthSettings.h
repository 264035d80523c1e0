#pragma once

namespace kestralum
{

// The synthesizer's copy of its parameters, taken once per sub-block.
struct SynthSettings
{
    int waveA = 2; // 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 Pulse
    int waveB = 3;
    float oscMix = 0.3f; // share of oscillator B
    int octave = 0;
    float fine = 0.0f;    // cents
    float detune = 12.0f; // cents of unison spread
    int unison = 2;
    float subLevel = 0.2f;
    float noiseLevel = 0.0f;
    float glide = 0.0f; // ms
    float attack = 10.0f; // ms
    float decay = 300.0f; // ms
    float sustain = 0.8f;
    float release = 250.0f; // ms
    int polyphony = 8;
};

} // namespace kestralum
