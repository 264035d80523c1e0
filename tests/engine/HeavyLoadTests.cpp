/*
 * For each sample rate and each of four layer engine values applied to both layers, runs the
 * heaviest settings for a third of a second. It uses a fixed cycle of block sizes from 1 to 4096,
 * checks that every output sample is finite, and checks that processBlock allocates nothing once
 * prepared.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeavySettings.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestralum
{

// Every layer engine, every effect and both LFOs, any rate and host block size.
TEST (HeavyLoad, NoAllocationAndFiniteOutputWithEverythingOn)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Engine values 0 to 3 are applied to both laEngine and lbEngine.
        for (int engine = 0; engine < 4; ++engine)
        {
            KestralumAudioProcessor p;
            test::applyHeaviestSettings (p);
            for (const char* id : { "laEngine", "lbEngine" })
                p.parameters.getParameter (id)->setValueNotifyingHost (
                    p.parameters.getParameter (id)->convertTo0to1 ((float) engine));
            p.prepareToPlay (rate, 4096);

            const auto voice = test::makeSungVowel (196.0, rate, 4096, 0.4f);
            juce::AudioBuffer<float> buffer (2, 4096);
            juce::MidiBuffer midi;
            for (int note : { 55, 59, 62, 66 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            test::AllocationCounter allocations;
            int sizeIndex = 0;
            // The sizes are cycled in order; 4096 matches the prepared maximum, and 17 and 3 are
            // irregular sizes.
            const int sizes[] = { 1, 4096, 17, 32, 100, 512, 3, 1000 };
            // The loop ends once at least rate / 3 samples are done; the last block may overshoot
            // that count.
            for (int done = 0; done < (int) rate / 3; ++sizeIndex)
            {
                const int n = sizes[sizeIndex % 8];
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n); // a view: no allocation
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, voice.data(), n);
                p.processBlock (block, midi);
                midi.clear();
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
                done += n;
            }
            EXPECT_EQ (allocations.count(), 0) << rate << " Hz, layer engine " << engine;
        }
    }
}

} // namespace kestralum
