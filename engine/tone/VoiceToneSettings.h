#pragma once

namespace kestralum
{

// The lead voice's tone, set once per sub-block.
struct VoiceToneSettings
{
    float brightness = 0.0f; // dB, high shelf at 5500 Hz
    float presence = 0.0f; // dB, peak at 3200 Hz
    float unvoiced = 0.5f; // 0..1
    float width = 0.3f; // 0..1
    float confidence = 0.0f; // pitch detector confidence while a pitch is reported, else 0
};

} // namespace kestralum
