#pragma once

#include "tests/support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestralum::test
{

// Runs our stereo stage and the framework's one over the same two channels in uneven chunks
// (lengths in turn), calling beforeChunk (round) first so a test can move settings on both.
// Expects no allocation in ours and the same samples from both.
template <typename Ours, typename Theirs, typename BeforeChunk>
void expectSameSamples (Ours& ours, Theirs& theirs, const std::vector<float>& left, const std::vector<float>& right,
                        const std::vector<int>& lengths, BeforeChunk&& beforeChunk, double rate)
{
    std::vector<float> a[2] = { left, right }, b[2] = { left, right };
    int position = 0;
    std::int64_t allocations = 0;
    for (int round = 0; position < (int) left.size(); ++round)
    {
        beforeChunk (round);
        const int n = std::min (lengths[(size_t) round % lengths.size()], (int) left.size() - position);
        {
            AllocationCounter counter;
            ours.process (a[0].data() + position, a[1].data() + position, n);
            allocations += counter.count();
        }
        float* channels[] = { b[0].data() + position, b[1].data() + position };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
        position += n;
    }
    EXPECT_EQ (allocations, 0) << rate << " Hz";
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ (a[c][i], b[c][i]) << rate << " Hz, channel " << c << ", sample " << i;
}

} // namespace kestralum::test
