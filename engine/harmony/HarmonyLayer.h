#pragma once

#include "engine/harmony/HarmonyLayerSettings.h"
#include "engine/pitch/PitchShifter.h"
#include "engine/vocoder/Vocoder.h"

#include <cstdint>
#include <vector>

namespace kestralum
{

// One extra voice part sung from the input: the voice itself pitch-shifted (with
// up to four unison copies), a vocoder or talkbox carried by its own oscillator
// stack, or that stack shaped by the input's level. Fades in and out, can be gated
// by the arpeggiator and is panned with constant power.
// Everything but prepare runs on the audio thread and allocates nothing.
class HarmonyLayer
{
public:
    enum Engine
    {
        voiceEngine = 0,
        vocoderEngine = 1,
        talkboxEngine = 2,
        synthEngine = 3
    };

    static constexpr int maxChunk = 64;
    static constexpr int maxUnison = 4;

    HarmonyLayer();

    void prepare (double newSampleRate);
    void reset() noexcept;

    // Once per sub-block, before process.
    void setSettings (const HarmonyLayerSettings& newSettings) noexcept;
    // targetPitch counts only when active, sungNote only when voiced; pitchHz is the detected pitch.
    void setTarget (bool isActive, float newTargetPitch, bool isVoiced, float newSungNote, float newPitchHz) noexcept;

    // Adds n samples into voiceL/voiceR for the Voice engine, otherwise into otherL/otherR
    // (which the caller delays by the shifter latency). gate (n values, 0..1) may be null.
    void process (const float* input, const float* gate, float* voiceL, float* voiceR, float* otherL,
                  float* otherR, int n) noexcept;

    // The other layer, processed before this one on the same input: while both vocoders are in
    // step this one reuses that layer's modulator analysis.
    void followAnalysisOf (const HarmonyLayer& leader) noexcept { vocoder.followAnalysisOf (&leader.vocoder); }

    bool isActive() const noexcept { return active; }
    bool isStarted() const noexcept { return started; }
    float getLevel() const noexcept { return level; }
    float getPanLeft() const noexcept { return panLeft; }
    float getPanRight() const noexcept { return panRight; }
    int getCurrentEngine() const noexcept { return currentEngine; }
    int getLatencySamples() const noexcept { return shifter.getLatencySamples(); }
    const HarmonyLayerSettings& getSettings() const noexcept { return settings; }

private:
    void restart() noexcept;
    void renderVoice (const float* input, float* left, float* right, int n) noexcept;
    void renderEngine (const float* input, float* left, float* right, int n) noexcept;

    double sampleRate = 44100.0;
    HarmonyLayerSettings settings;
    int currentEngine = voiceEngine;

    PitchShifter shifter;
    Vocoder vocoder;

    double oscPhase[maxUnison] { 0.0, 0.17, 0.34, 0.51 };
    float followerAttack = 0.0f, followerRelease = 0.0f;
    float followerLevel = 0.0f;
    std::vector<float> unisonDelay;
    std::uint32_t noiseSeed = 0x51ed270bu;
    int unisonWrite = 0;
    double unisonLfoPhase[maxUnison - 1] {};

    bool active = false;
    bool started = false;
    float targetPitch = 60.0f;
    float sungNote = 60.0f;
    float pitchHz = 0.0f;
    bool voiced = false;
    float level = 0.0f;
    float panLeft = 0.707f, panRight = 0.707f;
};

} // namespace kestralum
