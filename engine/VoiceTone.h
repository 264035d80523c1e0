#pragma once

#include "engine/Biquad.h"
#include "engine/VoiceToneSettings.h"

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
