#pragma once

#include <memory>

namespace juce::dsp
{
class FFT;
}

namespace kestralum
{

// Real-input FFT of 2^order points with the packing and scaling of juce::dsp::FFT's
// real-only transforms, computed by FFTW. The plans and buffers are made by the
// constructor (never on the audio thread); the transforms allocate nothing.
class RealFft
{
public:
    // order 1..20; planning is serialised process-wide because FFTW's planner is not thread-safe.
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    // data holds 2 x getSize() floats: getSize() real samples in, bins 0 .. getSize()/2
    // out as interleaved (re, im) pairs, unscaled. With onlyNonNegativeFrequencies false
    // the remaining bins are filled with the complex conjugates of their mirror bins;
    // otherwise the values past bin getSize()/2 are unspecified.
    void performRealOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies = false) const noexcept;

    // data holds 2 x getSize() floats: bins 0 .. getSize()/2 in as interleaved pairs
    // (the imaginary parts of the first and last are ignored), getSize() real samples
    // out scaled by 1 / getSize(); the values after them are unspecified.
    void performRealOnlyInverseTransform (float* data) const noexcept;

private:
    struct Plans;

    int size = 0;
    std::unique_ptr<Plans> plans;
    std::unique_ptr<juce::dsp::FFT> fallback; // only when FFTW could not plan
};

} // namespace kestralum
