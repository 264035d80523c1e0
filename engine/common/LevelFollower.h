#pragma once

#include <cmath>

namespace kestralum
{

// Scalar envelope follower: an optional two-stage smoother of |x| (mode 0) or x^2
// (mode 1, read back as RMS), then separate attack and release.
class LevelFollower
{
public:
    static constexpr int meanAbsolute = 0;
    static constexpr int power = 1;

    LevelFollower() noexcept { updateCoefficients(); }

    // A rate of 0 or less is taken as 48 kHz. Clears the states.
    void prepare (double newSampleRate) noexcept;

    // Attack 0.5 ms..0.5 s, release 5 ms..5 s; smoothing 5..500 Hz, or 0 for none.
    void configure (int newMode, float attackSeconds, float releaseSeconds, float smoothingHz) noexcept;

    float process (float x) noexcept
    {
        if (mode == power)
            stage1 += (x * x - stage1) * smoothingCoeff;
        else
            stage1 += (std::abs (x) * 1.1107208f - stage1) * smoothingCoeff; // a sine's mean |x| read as its RMS
        stage2 += (stage1 - stage2) * smoothingCoeff;
        const float level = mode == power ? std::sqrt (stage2 > 0.0f ? stage2 : 0.0f) : stage2;
        const float next = envelope + (level - envelope) * (level > envelope ? attackCoeff : releaseCoeff);
        envelope = next > 0.0f ? next : 0.0f;
        return envelope;
    }

    void reset() noexcept;
    void flushDenormals() noexcept;

    float getEnvelope() const noexcept { return envelope; }
    int getMode() const noexcept { return mode; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void updateCoefficients() noexcept;

    int mode = meanAbsolute;
    float attackSeconds = 0.005f;
    float releaseSeconds = 0.08f;
    float smoothingHz = 0.0f;
    double sampleRate = 48000.0;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, smoothingCoeff = 1.0f;
    float stage1 = 0.0f, stage2 = 0.0f, envelope = 0.0f;
};

} // namespace kestralum
