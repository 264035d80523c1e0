#pragma once

namespace kestralum
{

// Up to 32 Butterworth band-passes, each a cascade of trapezoidal state-variable
// sections. Coefficients and states are stored band-major in rows of 32 so that
// eight neighbouring bands form one vector step; nothing is allocated.
class VocoderFilterBank
{
public:
    static constexpr int maxBands = 32;
    static constexpr int maxSections = 4;
    static constexpr int maxBlockSize = 8192;
    static constexpr int maxBlockRows = 64;

    struct Section
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        float m0 = 0.0f, m1 = 0.0f, m2 = 0.0f;
    };

    // Fails (and leaves the bank unprepared) unless 44.1..192 kHz, 1..32 bands,
    // 1..4 sections and blocks of 1..8192 samples.
    bool prepare (double sampleRate, int bands, int sections, int maximumBlock) noexcept;

    // Centre in Hz (clamped 20 Hz..0.45 fs), width in octaves (0.05..2); type 0 is band-pass.
    // A band that does not fit below 0.45 fs fades out over 10 ms instead.
    void setBand (int band, double centreHz, double widthOctaves, int type) noexcept;

    // One input sample into every band; writes getPaddedCount() band outputs.
    void process (float input, float* bandOutputs) noexcept;

    // n (1..maxBlockRows) samples into every band, the same as n calls of process. The outputs
    // are laid out a group of eight bands at a time: band b at sample j is
    // outputs[((b / 8) * n + j) * 8 + b % 8], getPaddedCount() * n values in all.
    // Small states are flushed to zero at the end.
    void processBlock (const float* input, float* outputs, int n) noexcept;

    void reset() noexcept;
    void flushDenormals() noexcept;

    // Band-pass of order 2 x sections with unity gain at the prewarped centre.
    // False when the upper edge is above 0.45 fs or the arguments are out of range.
    static bool designSection (double centreHz, double widthOctaves, int sections, double sampleRate,
                               Section* result) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBandCount() const noexcept { return bandCount; }
    int getPaddedCount() const noexcept { return paddedCount; }
    int getSections() const noexcept { return sections; }
    int getMaximumBlock() const noexcept { return maxBlock; }
    double getCentre (int band) const noexcept;
    double getWidth (int band) const noexcept;
    float getCurrentGain (int band) const noexcept;
    float getTargetGain (int band) const noexcept;
    Section getSection (int band, int section) const noexcept;

private:
    void clearBandStates (int band) noexcept;

    alignas (32) float a1[maxSections][maxBands] {};
    alignas (32) float a2[maxSections][maxBands] {};
    alignas (32) float a3[maxSections][maxBands] {};
    alignas (32) float m0[maxSections][maxBands] {};
    alignas (32) float m1[maxSections][maxBands] {};
    alignas (32) float m2[maxSections][maxBands] {};
    alignas (32) float s1[maxSections][maxBands] {};
    alignas (32) float s2[maxSections][maxBands] {};
    alignas (32) float currentGain[maxBands] {};
    alignas (32) float targetGain[maxBands] {};

    double centre[maxBands] {};
    double width[maxBands] {};
    int type[maxBands] {};

    float rampStep = 1.0f / (0.01f * 48000.0f);
    double sampleRate = 48000.0;
    int bandCount = 0;
    int paddedCount = 0;
    int sections = 0;
    int maxBlock = 0;
    bool prepared = false;
};

} // namespace kestralum
