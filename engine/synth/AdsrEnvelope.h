#pragma once

namespace kestralum
{

// One voice's envelope; Synth::setEnvelope designs it and Synth::advanceEnvelope steps it.
struct AdsrEnvelope
{
    enum State
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    int state = idle;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float attackStep = 0.01f;   // level added per sample
    float decayCoeff = 0.999f;  // per-sample multiplier of the distance to the sustain level
    float releaseCoeff = 0.999f; // per-sample multiplier of the level
    float sustainLevel = 0.8f;
};

} // namespace kestralum
