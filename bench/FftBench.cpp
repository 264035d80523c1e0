#include "engine/common/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> noiseFrame (int n)
{
    std::mt19937 rng (17u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = dist (rng);
    return v;
}

// One forward and one inverse real transform, as the shifter runs them every hop.
template <typename Transform>
void runPairs (benchmark::State& state, Transform& fft, int n)
{
    const auto frame = noiseFrame (n);
    std::vector<float> data (frame);
    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.begin() + n, data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
    state.counters["pairs/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// The framework's transform (its portable fallback engine on Linux).
void fftFramework (benchmark::State& state)
{
    const int order = (int) state.range (0);
    juce::dsp::FFT fft (order);
    runPairs (state, fft, 1 << order);
}
BENCHMARK (fftFramework)->DenseRange (10, 13)->ArgName ("order");

// The product's transform: FFTW with estimated plans, packed as the framework packs.
void fftProduct (benchmark::State& state)
{
    const int order = (int) state.range (0);
    kestralum::RealFft fft (order);
    runPairs (state, fft, 1 << order);
}
BENCHMARK (fftProduct)->DenseRange (10, 13)->ArgName ("order");

// FFTW with measured plans on its own buffers, no packing: the most that planning effort could buy.
void fftMeasuredPlans (benchmark::State& state)
{
    const int n = 1 << (int) state.range (0);
    float* time = fftwf_alloc_real ((size_t) n);
    fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) (n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE | FFTW_DESTROY_INPUT);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE | FFTW_DESTROY_INPUT);
    const auto frame = noiseFrame (n);
    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.begin() + n, time);
        fftwf_execute (forward);
        fftwf_execute (inverse);
        benchmark::DoNotOptimize (time);
    }
    state.counters["pairs/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (time);
    fftwf_free (spectrum);
}
BENCHMARK (fftMeasuredPlans)->DenseRange (10, 13)->ArgName ("order");
} // namespace
