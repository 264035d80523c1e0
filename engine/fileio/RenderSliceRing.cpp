/*
 * Moves a fixed ring of audio buffers through three stages in turn (decode, process, encode),
 * counting in passed how many slices each stage has finished. A stage calls waitFor to get its
 * next slice, works on it, then calls pass to hand it on. Decode may run at most the ring's size
 * ahead of encode, and a stage ends once it has passed totalSlices. Sleeping stages are woken in
 * batches, stop releases every waiter with null, and shorten lowers the total.
 */
#include "engine/fileio/RenderSliceRing.h"

#include <algorithm>
#include <chrono>

namespace kestralum
{

// With 16 slices, a sleeping decode or encode stage wakes once 4 slices are ready for it.
RenderSliceRing::RenderSliceRing (int numSlices, int numChannels, int sliceSize, long long sliceCount)
    : totalSlices (sliceCount), wakeBatch (std::max (1, numSlices / 4))
{
    slices.reserve ((size_t) numSlices);
    for (int i = 0; i < numSlices; ++i)
        slices.emplace_back (numChannels, sliceSize);
}

long long RenderSliceRing::slicesReadyFor (Stage stage) const noexcept
{
    switch (stage)
    {
        case decode:
            // Decode refills only slices encode has finished: with 8 slices and encode at 3,
            // decode may reach 11, never past totalSlices.
            return std::min (passed[encode] + (long long) slices.size(), totalSlices) - passed[decode];
        case process:
            return passed[decode] - passed[process];
        case encode:
            return passed[process] - passed[encode];
    }
    return 0;
}

long long RenderSliceRing::slicesToWakeFor (Stage stage) const noexcept
{
    if (stage == process)
        return 1; // the processing is what everyone waits for
    // Near the end fewer than a batch remain: with a total of 100, 98 passed and a batch of 4, the
    // stage wakes at 2.
    return std::clamp (totalSlices - passed[stage], 1LL, wakeBatch);
}

juce::AudioBuffer<float>* RenderSliceRing::waitFor (Stage stage, const std::function<bool()>& shouldStop)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto finished = [this, stage] { return passed[stage] >= totalSlices; };
    if (! stopped && ! finished() && slicesReadyFor (stage) <= 0)
    {
        const auto ready = [this, stage, &finished] {
            return stopped || finished() || slicesReadyFor (stage) >= slicesToWakeFor (stage);
        };
        sleeping[stage] = true;
        if (shouldStop)
        {
            // Polls shouldStop every 5 ms; a stop asked for here stops the whole ring, so the
            // other stages return too.
            while (! wakeUp[stage].wait_for (guard, std::chrono::milliseconds (5), ready))
            {
                if (shouldStop())
                {
                    sleeping[stage] = false;
                    guard.unlock();
                    stop();
                    return nullptr;
                }
            }
        }
        else
        {
            wakeUp[stage].wait (guard, ready);
        }
        sleeping[stage] = false;
    }
    if (stopped || finished())
        return nullptr;
    return &slices[(size_t) (passed[stage] % (long long) slices.size())];
}

void RenderSliceRing::pass (Stage stage)
{
    const auto next = stage == decode ? process : (stage == process ? encode : decode);
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++passed[stage];
        // A sleeping next stage is woken only once a batch is ready; the notify comes after the
        // lock is released.
        wake = sleeping[next] && slicesReadyFor (next) >= slicesToWakeFor (next);
    }
    if (wake)
        wakeUp[next].notify_one();
}

void RenderSliceRing::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
    }
    for (auto& condition : wakeUp)
        condition.notify_all();
}

void RenderSliceRing::shorten (long long sliceCount)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        totalSlices = std::min (totalSlices, sliceCount);
    }
    for (auto& condition : wakeUp)
        condition.notify_all();
}

} // namespace kestralum
