#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestralum
{

// Pitch-synchronous overlap-add for low voices, whose partials lie closer than a spectral frame
// can tell apart: grains of the input, one per pitch period and centred on its pulses, are laid
// out again one target period apart. The output is then as periodic as the input, and since
// each grain keeps its shape the formants stay where they are (or move by the formant ratio,
// which reads each grain faster or slower).
// The output is the input delayed by the latency given to prepare, like the spectral path, so the
// two can be crossfaded. Work is done per grain; nothing is allocated after prepare.
class GrainShifter
{
public:
    // Sizes the history and the grain buffers for pitches down to minimumHz; allocates.
    void prepare (double sampleRate, int latencySamples);

    // Clears the history and forgets the pulses and grains.
    void reset() noexcept;

    // Forgets the pulses and grains; the next render starts a new run from the input's pulses.
    void stop() noexcept;

    // Appends input to the history (finite samples only, as the caller sanitises them).
    void write (const float* input, int numSamples) noexcept;

    // Renders the output for the last numSamples written. pitchHz is the input's pitch (only a
    // guide: the periods are measured on the input), pitchRatio 0.25 .. 4, formantRatio 0.5 .. 2.
    void render (float* output, int numSamples, float pitchHz, float pitchRatio, float formantRatio) noexcept;

    // False until a render with a pitch has found the input's pulses and a grain has begun, and after stop.
    bool isSounding() const noexcept { return running && sounding; }

    static constexpr float minimumHz = 50.0f;

private:
    struct Grain
    {
        std::int64_t first = 0; // output time of the grain's first sample
        int length = 0;         // 0: the slot is free
        int slot = 0;
    };

    float at (std::int64_t index) const noexcept { return history[(std::size_t) (index & historyMask)]; }
    float interpolated (double position) const noexcept;
    void start (std::int64_t now, float pitchHz, float formantRatio) noexcept;
    void createGrain (std::int64_t now, float pitchHz, float pitchRatio, float formantRatio) noexcept;
    void extendMarks (double upTo, float pitchHz) noexcept;
    double measurePeriod (double mark, double guess) const noexcept;
    void halfLengths (double inputPeriod, double outputPeriod, float formantRatio, double& in, double& out) const noexcept;

    static constexpr int maxGrains = 8;
    static constexpr int markSlots = 32;

    double sampleRate = 44100.0;
    int latency = 1024;
    std::vector<float> history;
    std::int64_t historyMask = 0;
    std::int64_t written = 0;

    std::vector<float> grainSamples;
    int grainCapacity = 0;
    Grain grains[maxGrains];

    // Pulses found on the input (history positions) and the period that led to each.
    double marks[markSlots] = {};
    double markPeriods[markSlots] = {};
    int markCount = 0;

    bool running = false;
    bool sounding = false;
    double nextPlace = 0.0;     // output time of the next grain's centre
    double nextOutHalf = 0.0;   // half length of that grain, in output samples
    double period = 0.0;        // last measured input period
};

} // namespace kestralum
