#include "engine/tone/StereoChorus.h"
#include "tests/support/SideBySide.h"
#include "tests/support/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

namespace kestralum
{

// The same samples as the framework's chorus, set up the way the effects chain sets it up,
// through rate, depth, mix and feedback moves (which glide), uneven blocks and a reset.
TEST (StereoChorus, MatchesTheFrameworkChorusSampleForSample)
{
    constexpr int maxBlock = 64;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        StereoChorus ours;
        juce::dsp::Chorus<float> theirs;
        ours.prepare (rate, maxBlock);
        theirs.prepare ({ rate, (juce::uint32) maxBlock, 2 });
        ours.setCentreDelay (8.0f);
        theirs.setCentreDelay (8.0f);
        ours.setFeedback (0.15f);
        theirs.setFeedback (0.15f);

        const auto left = test::makeNoise (30000, 0.5f, 3);
        const auto right = test::makeSungVowel (220.0, rate, 30000, 0.5f);
        test::expectSameSamples (ours, theirs, left, right, { 1, 64, 17, 33, 64, 5 }, [&] (int round)
        {
            const float chorusRate = round < 100 ? 0.6f : 2.5f;
            const float depth = round < 200 ? 0.35f : 1.0f;
            const float mix = round < 300 ? 0.4f : 0.9f;
            ours.setRate (chorusRate);
            theirs.setRate (chorusRate);
            ours.setDepth (depth);
            theirs.setDepth (depth);
            ours.setMix (mix);
            theirs.setMix (mix);
            if (round == 400)
            {
                ours.setFeedback (-0.5f);
                theirs.setFeedback (-0.5f);
            }
            if (round == 500)
            {
                ours.reset();
                theirs.reset();
            }
        }, rate);
    }
}

} // namespace kestralum
