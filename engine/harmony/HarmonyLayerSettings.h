#pragma once

namespace kestralum
{

// One harmony layer's settings, written once per sub-block from its parameters.
struct HarmonyLayerSettings
{
    int engine = 0;          // 0 Voice, 1 Vocoder, 2 Talkbox, 3 Synth
    float formant = 0.0f;    // semitones
    float character = 0.0f;  // the lead voice's character, -1..1
    float harmonics = 0.5f;  // sine-to-saw blend of the oscillator stack, 0..1
    float noise = 0.0f;      // noise amount of the oscillator stack, 0..1
    float gain = 0.7f;       // linear
    float pan = 0.0f;        // -1 left .. 1 right
    int unison = 1;          // copies, 1..4
    float detune = 16.0f;    // unison spread in cents
};

} // namespace kestralum
