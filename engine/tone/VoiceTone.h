#pragma once

#include "engine/tone/Biquad.h"
#include "engine/tone/VoiceToneSettings.h"

#include <vector>

namespace kestralum
{

// Shapes the corrected lead voice: brightness shelf, presence peak, the unshifted voice's
// unvoiced high band while no clear pitch is heard, and a two-tap stereo widener.
class VoiceTone
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // Redesigns a filter only when its gain moved by more than 0.01 dB.
    void update (const VoiceToneSettings& newSettings) noexcept;

    // lead: the shifted voice; dry: the unshifted mono voice aligned with it.
    void process (const float* lead, const float* dry, float* left, float* right, int numSamples) noexcept;

    int getTapA() const noexcept { return tapA; }
    int getTapB() const noexcept { return tapB; }
    int getRingLength() const noexcept { return (int) widthBuffer.size(); }

private:
    double sampleRate = 44100.0;
    VoiceToneSettings settings;
    VoiceToneSettings lastSettings;

    Biquad brightnessShelf;
    Biquad presencePeak;
    Biquad unvoicedHighPass[2];

    // A filter designed flat (0 dB) passes its input; it is skipped once what it held has
    // rung out, and starts from rest when it is designed with a gain again.
    struct Bypass
    {
        bool flat = true;
        int ringing = 0; // samples left to run after turning flat

        void designedFlat (bool isFlat, int tail) noexcept
        {
            ringing = isFlat && ! flat ? tail : 0;
            flat = isFlat;
        }
        void rest() noexcept { ringing = 0; }
        bool running() const noexcept { return ! flat || ringing > 0; }
        // True when the filter has just rung out and should be cleared.
        bool ranDown (int samples) noexcept
        {
            if (! flat || ringing <= 0)
                return false;
            ringing -= samples;
            return ringing <= 0;
        }
    };
    Bypass brightness, presence;
    int tailSamples = 0;

    std::vector<float> widthBuffer;
    int writeIndex = 0;
    int mask = 0;
    int tapA = 0;
    int tapB = 0;

    float smoothedWidth = 0.3f;
    float smoothedUnvoiced = 0.0f;
    float smoothingCoeff = 0.0f;
};

} // namespace kestralum
