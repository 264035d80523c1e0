#pragma once

#include "engine/tone/Biquad.h"
#include "engine/tone/FxSettings.h"
#include "engine/tone/RoomReverb.h"
#include "engine/tone/StereoChorus.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kestralum
{

// The six-effect chain on the mixed stereo signal: EQ, drive, filter, chorus, delay, reverb, in that
// order, each switched on and off with a 15 ms fade, then the "fxMix" blend with the chain's input.
class FxChain
{
public:
    enum SlotIndex
    {
        driveSlot = 0,
        filterSlot,
        chorusSlot,
        delaySlot,
        reverbSlot,
        eqSlot,
        numSlots
    };

    static constexpr int maxChunk = 64;

    void prepare (double sampleRate);
    void reset() noexcept;

    // Once per sub-block; non-finite values fall back to the construction defaults.
    void setSettings (const FxSettings& newSettings) noexcept;
    const FxSettings& getSettings() const noexcept { return settings; }

    // In place, any length: runs processChunk over chunks of at most 64 samples.
    void process (float* left, float* right, int numSamples) noexcept;
    void processChunk (float* left, float* right, int numSamples) noexcept;

    // A delay time in samples, held inside the line (1 .. length - 4).
    float delaySamples (float ms) const noexcept;

    // The synced delay time: 60000 / max(tempo, 20) x beats; a tempo that is not finite counts as 120.
    static float syncedDelayMs (double bpm, float beats) noexcept;

    int getDelayLineLength() const noexcept { return (int) delayLeft.size(); }

private:
    void processEq (float* left, float* right, int n) noexcept;
    void processDrive (float* left, float* right, int n) noexcept;
    void processFilter (float* left, float* right, int n) noexcept;
    void processChorus (float* left, float* right, int n) noexcept;
    void processDelay (float* left, float* right, int n) noexcept;
    void processReverb (float* left, float* right, int n) noexcept;

    void applyEq (int n) noexcept;
    void applyDrive (int n) noexcept;
    void applyFilter (int n) noexcept;
    void applyDelay (int n) noexcept;

    // True when the slot must run; then its wet copy holds the chunk.
    bool beginSlot (int slot, bool on, const float* left, const float* right, int n) noexcept;
    void endSlot (int slot, bool on, float* left, float* right, int n) noexcept;

    // Runs one effect on the slot's wet copy while it is on or fading.
    template <typename Effect>
    void runSlot (int slot, bool on, float* left, float* right, int n, Effect&& effect) noexcept
    {
        if (! beginSlot (slot, on, left, right, n))
            return;
        effect();
        endSlot (slot, on, left, right, n);
    }
    void resetSlot (int slot) noexcept;
    void clearDelayLines() noexcept;

    float clampedCutoff() const noexcept;
    RoomReverb::Parameters reverbParameters() const noexcept;

    double sampleRate = 44100.0;
    FxSettings settings;

    // Drive
    struct DcBlocker
    {
        float previousInput = 0.0f, previousOutput = 0.0f;
    };
    std::array<DcBlocker, 2> dcBlockers {};
    float dcCoeff = 0.995f;
    float inputPower = 0.0f, outputPower = 0.0f;
    float powerCoeff = 0.001f;

    // Filter
    juce::dsp::StateVariableTPTFilter<float> filter;
    float cutoffGlide = 8000.0f;

    StereoChorus chorus;

    // Delay
    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    float currentDelay = 1.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    float feedbackCoeff = 0.5f;
    float delayGlideCoeff = 0.0005f;
    bool delayLinesClear = false;

    RoomReverb reverb;

    // EQ, one filter per channel and band
    std::array<Biquad, 2> lowShelf {}, midPeak {}, highShelf {};
    float lastLow = 1000.0f, lastMid = 1000.0f, lastHigh = 1000.0f;

    std::array<float, numSlots> slotGain {};
    std::array<bool, numSlots> slotIdle {};
    float mixLevel = 1.0f;
    float fadeStep = 1.0f / 661.5f;

    float dryLeft[maxChunk] {}, dryRight[maxChunk] {};
    float wetLeft[maxChunk] {}, wetRight[maxChunk] {};
};

} // namespace kestralum
