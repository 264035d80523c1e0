/*
 * Checks that RoomReverb produces the same samples as juce::dsp::Reverb at four sample rates. Both
 * get identical parameters before prepare. The shared side-by-side helper then feeds the same two
 * noise channels through both and calls back once per round, so the test can change settings or
 * reset both in step.
 */
#include "engine/tone/RoomReverb.h"
#include "tests/support/SideBySide.h"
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
        theirs.prepare ({ rate, 512, 2 });

        const auto left = test::makeNoise (20000, 0.5f, 1);
        const auto right = test::makeNoise (20000, 0.5f, 2);
        test::expectSameSamples (ours, theirs, left, right, { 1, 64, 100, 7, 256, 33 }, [&] (int round)
        {
            // Round 10 sets damping 0.9, dry 0.1 and width 1 with freeze off. Round 40 sets
            // damping 0.2, dry 0.6 and width 0.3 with freeze on. Round 60 keeps that damping and
            // dry but restores width 1 and turns freeze off.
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
        }, rate);
    }
}

} // namespace kestralum
