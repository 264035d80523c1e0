#pragma once

namespace kestralum
{

// What the owner of a vocoder passes once per sub-block.
struct VocoderSettings
{
    int bands = 16;              // 4..32
    float emphasis = 0.0f;       // dB: lowest band -emphasis, highest +emphasis
    float attack = 5.0f;         // ms, modulator band envelopes
    float release = 80.0f;       // ms
    float width = 0.3f;          // 0..1, stereo spread of alternate bands
    float shift = 0.0f;          // semitones, -12..12, carrier bands
    float bandWidth = 1.0f;      // 0.25..3, carrier band width in band spacings
    float unvoiced = 0.5f;       // 0..1, noise replacing the carrier during sibilants
    float sibilanceLevel = 1.0f; // 0..1, voice air passed through during sibilants
};

} // namespace kestralum
