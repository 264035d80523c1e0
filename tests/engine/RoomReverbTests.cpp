/*
 * Checks that RoomReverb gives bit-identical output to juce::dsp::Reverb at four sample rates, and
 * that it allocates nothing while processing. Both reverbs get the same parameters, the same two
 * noise channels and the same cycle of block lengths. Parameter changes and a reset reach both at
 * fixed rounds, and the outputs are compared sample by sample only after the whole signal has run.
 */
#include "engine/RoomReverb.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

namespace kestralum
{

// The same samples as the framework's reverb, through parameter moves, freeze, uneven block
// lengths and a reset, at the rates the product runs at.
TEST (RoomReverb, MatchesTheFrameworkReverbSampleForSample)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        RoomReverb ours;
        juce::dsp::Reverb theirs;
        RoomReverb::Parameters parameters;
        parameters.roomSize = 0.8f;
        parameters.wetLevel = 0.5f;
        ours.setParameters (parameters);
        theirs.setParameters (parameters);
        ours.prepare (rate);
        // RoomReverb takes only the rate, while the framework reverb takes a spec of 512 samples
        // and two channels, so the longest block below, 256, fits within it.
        theirs.prepare ({ rate, 512, 2 });

        const auto left = test::makeNoise (20000, 0.5f, 1);
        const auto right = test::makeNoise (20000, 0.5f, 2);
        // a is processed in place by ours and b in place by theirs, starting from identical copies
        // of the noise.
        std::vector<float> a[2] = { left, right }, b[2] = { left, right };
        // The lengths cycle with the round: round 0 is 1 sample, round 5 is 33, and round 6 is 1
        // again. One cycle is 461 samples, so 20000 samples take about 43 cycles and every round
        // below 70 is reached.
        const int lengths[] = { 1, 64, 100, 7, 256, 33 };
        int position = 0;
        std::int64_t allocations = 0;
        for (int round = 0; position < (int) left.size(); ++round)
        {
            // Round 10 sets heavy damping and a low dry level. Round 40 narrows the width and
            // turns freeze on. Round 60 restores full width and releases freeze, keeping damping
            // at 0.2 and dry at 0.6.
            if (round == 10 || round == 40 || round == 60)
            {
                parameters.damping = round == 10 ? 0.9f : 0.2f;
                parameters.dryLevel = round == 10 ? 0.1f : 0.6f;
                parameters.width = round == 40 ? 0.3f : 1.0f;
                parameters.freezeMode = round == 40 ? 1.0f : 0.0f;
                ours.setParameters (parameters);
                theirs.setParameters (parameters);
            }
            if (round == 70)
            {
                ours.reset();
                theirs.reset();
            }
            // The last block is clipped to the samples left, so the loop ends exactly at the end
            // of the signal.
            const int n = std::min (lengths[round % 6], (int) left.size() - position);
            {
                // Only our process call is inside the counter's scope, so allocations made by the
                // framework reverb do not count.
                test::AllocationCounter counter;
                ours.process (a[0].data() + position, a[1].data() + position, n);
                allocations += counter.count();
            }
            float* channels[] = { b[0].data() + position, b[1].data() + position };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
            theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
            position += n;
        }
        EXPECT_EQ (allocations, 0);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_EQ (a[c][i], b[c][i]) << rate << " Hz, channel " << c << ", sample " << i;
    }
}

} // namespace kestralum
