#include "engine/common/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestralum
{
namespace
{
std::vector<float> randomValues (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) count);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// The textbook DFT in double precision, bins 0 .. n/2, with the twiddles from one table.
std::vector<std::complex<double>> naiveForward (const std::vector<float>& x)
{
    const int n = (int) x.size();
    std::vector<std::complex<double>> twiddle ((size_t) n), bins ((size_t) (n / 2 + 1));
    for (int i = 0; i < n; ++i)
        twiddle[(size_t) i] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * i / n);
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += (double) x[(size_t) i] * twiddle[(size_t) (((long long) k * i) % n)];
        bins[(size_t) k] = sum;
    }
    return bins;
}

// The real signal whose bins 0 .. n/2 are given (imaginary parts of the ends ignored), scaled by 1/n.
std::vector<double> naiveInverse (const std::vector<float>& packed, int n)
{
    std::vector<double> cosine ((size_t) n), sine ((size_t) n), y ((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
    {
        cosine[(size_t) i] = std::cos (2.0 * juce::MathConstants<double>::pi * i / n);
        sine[(size_t) i] = std::sin (2.0 * juce::MathConstants<double>::pi * i / n);
    }
    for (int i = 0; i < n; ++i)
    {
        double sum = packed[0] + packed[(size_t) n] * (i % 2 == 0 ? 1.0 : -1.0);
        for (int k = 1; k < n / 2; ++k)
        {
            const auto w = (size_t) (((long long) k * i) % n);
            sum += 2.0 * (packed[(size_t) (2 * k)] * cosine[w] - packed[(size_t) (2 * k + 1)] * sine[w]);
        }
        y[(size_t) i] = sum / n;
    }
    return y;
}

class RealFftSizes : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (RealFftSizes, ForwardMatchesTheTextbookTransform)
{
    const int order = GetParam();
    const int n = 1 << order;
    RealFft fft (order);
    ASSERT_EQ (fft.getSize(), n);

    const auto input = randomValues (n, 1234u + (unsigned) order);
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    std::copy (input.begin(), input.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), true);

    const auto expected = naiveForward (input);
    // A float transform of uniform noise: errors stay far below one part in 10^5 of the spectrum's RMS.
    const double tolerance = 1.0e-5 * std::sqrt ((double) n / 3.0);
    for (int k = 0; k <= n / 2; ++k)
    {
        ASSERT_NEAR (data[(size_t) (2 * k)], expected[(size_t) k].real(), tolerance) << "bin " << k;
        ASSERT_NEAR (data[(size_t) (2 * k + 1)], expected[(size_t) k].imag(), tolerance) << "bin " << k;
    }

    // The full spectrum mirrors the upper bins as conjugates.
    std::copy (input.begin(), input.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), false);
    for (int k = 1; k < n / 2; ++k)
    {
        ASSERT_FLOAT_EQ (data[(size_t) (2 * (n - k))], data[(size_t) (2 * k)]);
        ASSERT_FLOAT_EQ (data[(size_t) (2 * (n - k) + 1)], -data[(size_t) (2 * k + 1)]);
    }
}

TEST_P (RealFftSizes, InverseMatchesTheTextbookTransformAndRoundTrips)
{
    const int order = GetParam();
    const int n = 1 << order;
    RealFft fft (order);

    // Arbitrary bins, including imaginary parts at DC and Nyquist that a real signal cannot carry.
    auto data = randomValues (2 * n, 99u + (unsigned) order);
    const auto expected = naiveInverse (data, n);
    fft.performRealOnlyInverseTransform (data.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (data[(size_t) i], expected[(size_t) i], 2.0e-6) << "sample " << i;

    const auto input = randomValues (n, 7u);
    std::fill (data.begin(), data.end(), 0.0f);
    std::copy (input.begin(), input.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), true);
    fft.performRealOnlyInverseTransform (data.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (data[(size_t) i], input[(size_t) i], 1.0e-5f) << "sample " << i;
}

TEST_P (RealFftSizes, AgreesWithTheFrameworkTransform)
{
    // The audio path relies on the framework's packing and scaling; both must give the same numbers.
    const int order = GetParam();
    const int n = 1 << order;
    RealFft fft (order);
    juce::dsp::FFT reference (order);

    const auto input = randomValues (n, 4321u);
    std::vector<float> ours ((size_t) (2 * n), 0.0f), theirs ((size_t) (2 * n), 0.0f);
    std::copy (input.begin(), input.end(), ours.begin());
    std::copy (input.begin(), input.end(), theirs.begin());
    fft.performRealOnlyForwardTransform (ours.data(), true);
    reference.performRealOnlyForwardTransform (theirs.data(), true);
    const double tolerance = 2.0e-5 * std::sqrt ((double) n / 3.0);
    for (int i = 0; i < n + 2; ++i)
        ASSERT_NEAR (ours[(size_t) i], theirs[(size_t) i], tolerance) << "value " << i;

    auto spectrum = randomValues (2 * n, 55u);
    std::copy (spectrum.begin(), spectrum.end(), ours.begin());
    std::copy (spectrum.begin(), spectrum.end(), theirs.begin());
    fft.performRealOnlyInverseTransform (ours.data());
    reference.performRealOnlyInverseTransform (theirs.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (ours[(size_t) i], theirs[(size_t) i], 4.0e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Orders, RealFftSizes, ::testing::Values (3, 10, 11, 13));

TEST (RealFft, TransformsFromManyThreadsAtOnce)
{
    // Plans are made and destroyed concurrently (several instances preparing in a host).
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&failures, t]
                              {
                                  for (int round = 0; round < 20; ++round)
                                  {
                                      RealFft fft (8 + (round + t) % 4);
                                      const int n = fft.getSize();
                                      std::vector<float> data ((size_t) (2 * n), 0.0f);
                                      data[1] = 1.0f; // a delayed impulse: every bin has magnitude 1
                                      fft.performRealOnlyForwardTransform (data.data(), true);
                                      for (int k = 0; k <= n / 2; ++k)
                                          if (std::abs (std::hypot (data[(size_t) (2 * k)], data[(size_t) (2 * k + 1)]) - 1.0f) > 1.0e-5f)
                                              ++failures;
                                  }
                              });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (failures.load(), 0);
}

namespace
{
// While one thread is inside FFTW's planner (measuring a threaded plan, whose parallel loops
// run through the callback below), a second thread makes a plan of its own, as another user
// of FFTW in the process would. Exits with 0 when the second plan waited for the first.
struct PlannerProbe
{
    std::promise<void> secondPlanned;
    std::atomic<pid_t> secondThreadId { 0 };
    std::thread second;
    bool secondWaited = false;
    bool started = false;
};

// True while the thread sleeps in the kernel (state S in its /proc entry): waiting for a lock,
// as a thread that computes a plan of 64 points never does otherwise.
bool isSleeping (pid_t threadId)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (threadId) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto afterName = line.rfind (')');
    return afterName != std::string::npos && line.size() > afterName + 2 && line[afterName + 2] == 'S';
}

PlannerProbe probe;

void runJobsInOrder (void* (*work) (char*), char* jobs, size_t size, int count, void*)
{
    if (! probe.started)
    {
        probe.started = true;
        auto planned = probe.secondPlanned.get_future();
        probe.second = std::thread ([]
                                    {
                                        probe.secondThreadId = (pid_t) ::syscall (SYS_gettid);
                                        std::vector<float> in (64);
                                        std::vector<fftwf_complex> out (33);
                                        fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (64, in.data(), out.data(), FFTW_ESTIMATE));
                                        probe.secondPlanned.set_value();
                                    });
        // Either the second plan is made while this one is inside the planner (it was not
        // serialised), or the second thread is seen asleep without its plan, waiting for this
        // one; a few looks in a row, so that a moment's sleep on the way is not taken for that.
        for (int asleep = 0; asleep < 20;)
        {
            if (planned.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
                break;
            const auto id = probe.secondThreadId.load();
            asleep = id != 0 && isSleeping (id) ? asleep + 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        probe.secondWaited = planned.wait_for (std::chrono::seconds (0)) != std::future_status::ready;
    }
    for (int i = 0; i < count; ++i)
        work (jobs + size * (size_t) i);
}

[[noreturn]] void planWhileAnotherThreadPlans()
{
    fftwf_init_threads();
    fftwf_plan_with_nthreads (2);
    fftwf_threads_set_callback (runJobsInOrder, nullptr);
    constexpr int n = 256, howMany = 4;
    auto* data = fftwf_alloc_complex (n * howMany);
    const int size[] = { n };
    auto* plan = fftwf_plan_many_dft (1, size, howMany, data, nullptr, 1, n, data, nullptr, 1, n, FFTW_FORWARD, FFTW_MEASURE);
    if (probe.second.joinable())
        probe.second.join();
    fftwf_destroy_plan (plan);
    fftwf_free (data);
    std::_Exit (probe.started && probe.secondWaited ? 0 : 1);
}
} // namespace

// FFTW's planner is shared by every user of FFTW in a host's process; it must already be
// serialised when the library is loaded, before any transform of ours exists.
TEST (RealFftPlanner, IsThreadSafeBeforeTheFirstTransformIsMade)
{
    // A fresh process of this test binary, in which no transform has been made yet.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (planWhileAnotherThreadPlans(), ::testing::ExitedWithCode (0), "");
}

} // namespace kestralum
