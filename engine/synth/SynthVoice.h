#pragma once

#include "engine/synth/AdsrEnvelope.h"

#include <cstdint>

namespace kestralum
{

// One sounding note of the synthesizer.
struct SynthVoice
{
    static constexpr int maxUnison = 4;

    int note = -1; // -1 when free
    bool held = false;      // key down
    bool sustained = false; // key up, held by the sustain pedal
    float velocity = 0.0f;
    float currentNote = 60.0f; // glide position, MIDI note units
    float targetNote = 60.0f;
    std::uint32_t stamp = 0; // start order; the oldest voice has the smallest
    AdsrEnvelope envelope;
    double phaseA[maxUnison] {};
    double phaseB[maxUnison] {};
    double subPhase = 0.0;
    std::uint32_t noiseState = 1;
};

} // namespace kestralum
