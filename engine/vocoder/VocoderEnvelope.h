#pragma once

namespace kestralum
{

// Up to 32 band envelope followers: an optional two-stage smoother of |x| per band,
// then attack and release shared by all bands. Eight bands per vector step.
class VocoderEnvelope
{
public:
    static constexpr int maxBands = 32;
    static constexpr int maxBlockSize = 8192;
    static constexpr int maxBlockRows = 64;

    VocoderEnvelope() noexcept { updateCoefficients(); }

    // Fails unless 44.1..192 kHz, 1..32 bands and blocks of 1..8192 samples.
    bool prepare (double sampleRate, int bands, int maximumBlock) noexcept;

    // Attack 0.5 ms..0.5 s, release 5 ms..5 s (NaN gives 5 ms / 80 ms).
    void setTimes (float attackSeconds, float releaseSeconds) noexcept;

    // Smoothing corner in Hz, clamped 5..500; 0 or less turns it off.
    void setSmoothing (int band, float hz) noexcept;

    // One step of every band: reads and writes getPaddedCount() values.
    void process (const float* inputs, float* outputs) noexcept;

    // n steps (1..maxBlockRows) on values laid out as VocoderFilterBank::processBlock writes them;
    // outputs may be inputs. Small states are flushed to zero at the end.
    void processBlock (const float* inputs, float* outputs, int n) noexcept;

    void reset() noexcept;
    void flushDenormals() noexcept;

    bool isPrepared() const noexcept { return prepared; }
    int getBandCount() const noexcept { return bandCount; }
    int getPaddedCount() const noexcept { return paddedCount; }
    float getAttackSeconds() const noexcept { return attackSeconds; }
    float getReleaseSeconds() const noexcept { return releaseSeconds; }
    float getSmoothing (int band) const noexcept;

private:
    void updateCoefficients() noexcept;

    alignas (32) float stage1[maxBands] {};
    alignas (32) float stage2[maxBands] {};
    alignas (32) float envelope[maxBands] {};
    alignas (32) float smoothing[maxBands] {};

    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float attackSeconds = 0.005f;
    float releaseSeconds = 0.08f;
    double sampleRate = 48000.0;
    int bandCount = 0;
    int paddedCount = 0;
    bool prepared = false;
};

} // namespace kestralum
