#include "engine/common/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace kestralum
{
namespace
{
// FFTW's planner and plan destruction share global state; execution is thread-safe. FFTW's own
// planner lock also covers other plug-ins in the host that plan through the same shared FFTW;
// it must be in place before anyone plans, so it is switched on when this library is loaded,
// not when the first transform is made.
[[maybe_unused]] const bool plannerMadeThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();

// Covers this library's instances.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

struct RealFft::Plans
{
    explicit Plans (int n)
        : time (fftwf_alloc_real ((size_t) n)), spectrum (fftwf_alloc_complex ((size_t) (n / 2 + 1)))
    {
        if (time == nullptr || spectrum == nullptr)
            return;
        const std::lock_guard<std::mutex> guard (plannerLock());
        // Estimated plans cost microseconds to make and run within a few per cent of measured ones at these sizes.
        forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    ~Plans()
    {
        {
            const std::lock_guard<std::mutex> guard (plannerLock());
            if (forward != nullptr)
                fftwf_destroy_plan (forward);
            if (inverse != nullptr)
                fftwf_destroy_plan (inverse);
        }
        fftwf_free (time);
        fftwf_free (spectrum);
    }

    bool isValid() const noexcept { return forward != nullptr && inverse != nullptr; }

    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

RealFft::RealFft (int order)
    : size (1 << std::clamp (order, 1, 20))
{
    plans = std::make_unique<Plans> (size);
    if (! plans->isValid())
    {
        plans.reset();
        fallback = std::make_unique<juce::dsp::FFT> (std::clamp (order, 1, 20));
    }
}

RealFft::~RealFft() = default;

void RealFft::performRealOnlyForwardTransform (float* data, bool onlyNonNegativeFrequencies) const noexcept
{
    if (plans == nullptr)
    {
        fallback->performRealOnlyForwardTransform (data, onlyNonNegativeFrequencies);
        return;
    }

    const int n = size;
    std::copy (data, data + n, plans->time);
    fftwf_execute (plans->forward);
    const auto* bins = reinterpret_cast<const float*> (plans->spectrum);
    std::copy (bins, bins + n + 2, data);

    if (! onlyNonNegativeFrequencies)
        for (int k = n / 2 + 1; k < n; ++k)
        {
            data[2 * k] = data[2 * (n - k)];
            data[2 * k + 1] = -data[2 * (n - k) + 1];
        }
}

void RealFft::performRealOnlyInverseTransform (float* data) const noexcept
{
    if (plans == nullptr)
    {
        fallback->performRealOnlyInverseTransform (data);
        return;
    }

    const int n = size;
    auto* bins = reinterpret_cast<float*> (plans->spectrum);
    std::copy (data, data + n + 2, bins);
    // A real signal's first and last bins are real; FFTW reads only their real parts too.
    bins[1] = 0.0f;
    bins[n + 1] = 0.0f;
    fftwf_execute (plans->inverse);

    const float scale = 1.0f / (float) n;
    const float* time = plans->time;
    for (int i = 0; i < n; ++i)
        data[i] = time[i] * scale;
}

} // namespace kestralum
