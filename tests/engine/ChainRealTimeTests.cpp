/*
 * Runs the whole processor chain with its heaviest settings at four sample rates and six
 * block-size modes, feeding a sung vowel with sixteen held notes, and checks that processBlock
 * allocates nothing and that the output stays finite. Parameters are set before prepareToPlay, and
 * the allocation counter starts only after preparation. Halfway through each run, parameter and
 * MIDI changes are injected, so reconfiguration during processing is counted too.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeavySettings.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace kestralum
{

// The heaviest sound plus the voice track, glide and an LFO on the vocoder shift (a carrier
// retune every sub-block), held at one host block size per run, with a band count change,
// a carrier change and pedal, bend and all-notes-off mid-run.
TEST (ChainRealTime, FullChainAllocatesNothingAtAnyRateOrBlockSize)
{
    // Values are in parameter units; set converts each one to the 0 to 1 range before notifying
    // the host.
    const std::pair<const char*, float> settings[] = {
        { "voiceTrack", 1.0f }, { "glide", 40.0f },    { "excite", 0.5f },     { "eqLow", 6.0f },
        { "lfo1Dest", 26.0f },  { "lfo1Amount", 1.0f }, { "lfo1Shape", 4.0f }, { "lfo1Rate", 7.0f },
        { "lfo2Sync", 1.0f },   { "lfo2Shape", 6.0f }, { "pitchShift", 3.0f }, { "keepVibrato", 0.5f },
    };

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // The value -1 picks a pseudo-random block size for each call instead of a fixed one.
        for (int blockSize : { 1, 32, 100, 512, 4096, -1 })
        {
            // Variable mode prepares for 1000 samples, which is the largest size the sequence
            // below can produce.
            const int maxBlock = blockSize > 0 ? blockSize : 1000;
            KestralumAudioProcessor p;
            const auto set = [&p] (const char* id, float value) {
                auto* parameter = p.parameters.getParameter (id);
                ASSERT_NE (parameter, nullptr) << id;
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            };
            test::applyHeaviestSettings (p);
            for (const auto& [id, value] : settings)
                set (id, value);
            p.prepareToPlay (rate, maxBlock);

            // This is 0.3 seconds of audio, for example 13230 samples at 44100 Hz.
            const int total = (int) (rate * 0.3);
            const auto voice = test::makeSungVowel (220.0, rate, total);
            juce::AudioBuffer<float> buffer (2, maxBlock);
            juce::MidiBuffer midi;
            for (int i = 0; i < 16; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 2 * i, (juce::uint8) 90), 0);

            // The counter is created after preparation and buffer construction, so only
            // allocations made during processing are counted.
            test::AllocationCounter allocations;
            int variable = 1;
            bool changed = false;
            for (int done = 0; done < total;)
            {
                const int n = std::min (total - done,
                                        blockSize > 0 ? blockSize : (variable = (variable * 7 + 3) % maxBlock + 1));
                // The changed flag makes the mid-run changes happen exactly once.
                if (! changed && done >= total / 2)
                {
                    // Mid-run: a new band count and carrier, and the MIDI a host may send.
                    set ("vocBands", 7.0f);
                    set ("vocSource", 1.0f);
                    // These are the sustain pedal on, the pitch wheel above its centre of 8192,
                    // and controller 123 (all notes off), all at sample 0 of the next block.
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
                    changed = true;
                }
                // With avoidReallocating set to true, the buffer shrinks within the capacity
                // allocated at construction; n never exceeds maxBlock.
                buffer.setSize (2, n, false, false, true);
                buffer.copyFrom (0, 0, voice.data() + done, n);
                buffer.copyFrom (1, 0, voice.data() + done, n);
                p.processBlock (buffer, midi);
                // Clearing here delivers the notes and the mid-run events only once.
                midi.clear();
                done += n;
            }
            EXPECT_EQ (allocations.count(), 0) << rate << " Hz, block " << blockSize;
            // Only the last block's output is checked here.
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, buffer.getNumSamples())));
        }
    }
}

} // namespace kestralum
