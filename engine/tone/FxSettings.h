#pragma once

namespace kestralum
{

// The effects chain's settings, copied from the parameters every sub-block.
struct FxSettings
{
    bool driveOn = false;
    float drive = 6.0f; // dB
    float warmth = 0.3f;
    float driveMix = 1.0f;

    bool filterOn = false;
    int filterType = 0; // 0 Low, 1 Band, 2 High
    float cutoff = 8000.0f; // Hz
    float resonance = 0.2f;

    bool chorusOn = false;
    float chorusRate = 0.6f; // Hz
    float chorusDepth = 0.35f;
    float chorusMix = 0.4f;

    bool delayOn = false;
    float delayTime = 350.0f; // ms
    float feedback = 0.35f;
    float delayMix = 0.25f;

    bool reverbOn = false;
    float reverbSize = 0.55f;
    float damping = 0.45f;
    float reverbMix = 0.25f;

    bool eqOn = false;
    float eqLow = 0.0f; // dB at 120 Hz
    float eqMid = 0.0f; // dB at 1500 Hz
    float eqHigh = 0.0f; // dB at 7000 Hz

    float fxMix = 1.0f;
};

} // namespace kestralum
