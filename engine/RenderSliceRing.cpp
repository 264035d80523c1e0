/*
 * Three stages share one lock, one condition variable and a running count of slices each stage has
 * passed; a stage may work only while its count trails the stage before it, and decode may lead
 * encode by at most the number of slices. Counts only grow, and stop wakes every waiter.
 */
#include "engine/RenderSliceRing.h"

namespace kestralum
{

RenderSliceRing::RenderSliceRing (int numSlices, int numChannels, int sliceSize)
{
    slices.reserve ((size_t) numSlices);
    for (int i = 0; i < numSlices; ++i)
        slices.emplace_back (numChannels, sliceSize);
}

bool RenderSliceRing::isReady (Stage stage) const noexcept
{
    switch (stage)
    {
        case decode:
            // With 4 slices and encode having passed 2, decode may keep filling until its own
            // count reaches 6, so it never overwrites a slice still waiting to be encoded.
            return passed[decode] < passed[encode] + (long long) slices.size();
        case process:
            return passed[process] < passed[decode];
        case encode:
            return passed[encode] < passed[process];
    }
    return false;
}

juce::AudioBuffer<float>* RenderSliceRing::waitFor (Stage stage)
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this, stage] { return stopped || isReady (stage); });
    if (stopped)
        return nullptr;
    // The stage's count modulo the ring size picks its slice: with 4 slices, a count of 5 means
    // slice 1.
    return &slices[(size_t) (passed[stage] % (long long) slices.size())];
}

void RenderSliceRing::pass (Stage stage)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++passed[stage];
    }
    changed.notify_all();
}

void RenderSliceRing::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
    }
    changed.notify_all();
}

} // namespace kestralum
