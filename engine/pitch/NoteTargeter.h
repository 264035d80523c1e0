#pragma once

#include <cstdint>

namespace kestralum
{

// Chooses the note the voice is pulled to (held MIDI keys, or the key and
// scale with a tolerance hysteresis on the 32-sample grid) and turns the
// distance to it into a smoothed correction in semitones. Runs once per
// sub-block, right after the pitch detector.
class NoteTargeter
{
public:
    enum Mode
    {
        modeAuto = 0,
        modeScale = 1,
        modeMidi = 2
    };

    // Parameter values for one sub-block, in their own units.
    struct Settings
    {
        int correctMode = modeAuto;  // int("correctMode")
        float correction = 1.0f;     // "correction", 0..1
        float keepVibrato = 0.0f;    // "keepVibrato", 0..1
        float retuneMs = 50.0f;      // "retune"; below 0.5 ms the correction applies at once
        int rootNote = 0;            // int("rootNote"), 0 = C
        int scale = 1;               // int("scale"), index into kScaleMasks
        int noteSwitches = 4095;     // bit i set when note switch i ("noteC" = bit 0) is on; 0 acts as all on
        float tolCents = 30.0f;      // "tolCents"
        float tolTimeMs = 20.0f;     // "tolTime"
    };

    // The processor's key state, each array indexed by MIDI key 0..127.
    struct HeldKeys
    {
        const bool* noteHeld = nullptr;
        const std::uint32_t* noteStamp = nullptr;
        const int* noteMap = nullptr; // note each key sounds (after scale lock)
    };

    struct Result
    {
        int targetNote = -1;        // target in use, -1 for none (the chord step's input)
        int displayTargetNote = -1; // for DisplayState::targetNote: -1 also when the strength in use is 0
        bool keysSetNote = false;   // held keys set the target
        bool hasPitch = false;      // voiced with a pitch above 0; equals hadPitch after the call
        float correction = 0.0f;    // correctionOffset, semitones
        float outputNote = -1.0f;   // sung note + correction; only set when hasPitch (keep the old value otherwise)
        int heldKeyNotes[3] = { -1, -1, -1 }; // most recently pressed first
        int numHeldKeys = 0;
    };

    // Target state as after prepareToPlay; smoothedPitch is re-seeded by the next pitched sub-block.
    void reset() noexcept;

    // One sub-block of n samples; sampleClock is the processor's clock at the sub-block's start.
    Result process (const Settings& settings, const HeldKeys& keys, bool voiced, float pitchHz, int n,
                    std::int64_t sampleClock, double sampleRate) noexcept;

    int heldTarget = -1;         // target kept by the tolerance hysteresis in the scale path
    int holdSamples = 0;         // samples for which a better scale note has stayed better
    float smoothedPitch = 0.0f;  // sung note smoothed over 0.18 s
    bool hadPitch = false;       // the previous sub-block had a pitch
    float correctionOffset = 0.0f; // semitones added to the sung pitch
    // The previous sub-block chose its target from the scale; when it did not,
    // heldTarget may be stale (keys released, mode changed) and is re-seeded.
    bool scalePathUsed = false;

private:
    // The per-sub-block decay factors for the last length, rate and retune time.
    struct Factors
    {
        int n = -1;
        double sampleRate = 0.0;
        float retuneMs = -1.0f;
        float smoothing = 0.0f; // exp (-n / 0.18 s)
        float decay = 0.0f;     // exp (-n / 0.25 s), without a pitch
        float glide = 0.0f;     // exp (-n / retune)
    };

    void updateFactors (int n, double fs, float retuneMs) noexcept;

    Factors factors;
};

} // namespace kestralum
