/*
 * Tests the two fifos in three ways: capacity and dropping in single-threaded use, note events
 * turned into MIDI when drained, and order kept while one producer thread and one consumer thread
 * run at once. The producers retry whatever was not accepted, so the counted sequences show that
 * nothing is lost, duplicated or reordered.
 */
#include "engine/common/NoteEventFifo.h"
#include "engine/common/SampleFifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestralum
{

TEST (SampleFifo, HoldsOneLessThanItsCapacityAndDropsTheRest)
{
    auto fifo = std::make_unique<SampleFifo>();
    std::vector<float> samples (9000, 1.0f);
    // 8191 samples fill the fifo, with one slot always left empty. push returns how many samples
    // it took, so the single sample after that is refused.
    EXPECT_EQ (fifo->push (samples.data(), 8191), 8191);
    EXPECT_EQ (fifo->push (samples.data(), 1), 0);
    EXPECT_EQ (fifo->getNumReady(), 8191);

    std::vector<float> out (9000);
    EXPECT_EQ (fifo->pop (out.data(), 100), 100);
    // After 100 are popped only 100 slots are free, so a push of 500 is clipped to 100.
    EXPECT_EQ (fifo->push (samples.data(), 500), 100);
}

TEST (NoteEventFifo, Holds255EventsAndBecomesMidi)
{
    NoteEventFifo fifo;
    for (int i = 0; i < 255; ++i)
        EXPECT_TRUE (fifo.push (60, 1.0f));
    EXPECT_FALSE (fifo.push (61, 1.0f));

    int count = 0;
    fifo.drainNoteEvents ([&count] (const juce::MidiMessage& m) {
        EXPECT_TRUE (m.isNoteOn());
        EXPECT_EQ (m.getChannel(), 1);
        // A velocity of 1.0 becomes MIDI velocity 127, on channel 1.
        EXPECT_EQ (m.getVelocity(), 127);
        ++count;
    });
    EXPECT_EQ (count, 255);

    fifo.push (200, 0.002f); // rounds to velocity 0: a note-off in effect
    fifo.push (64, 0.0f);
    std::vector<juce::MidiMessage> messages;
    fifo.drainNoteEvents ([&messages] (const juce::MidiMessage& m) { messages.push_back (m); });
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_FALSE (messages[0].isNoteOn());
    EXPECT_TRUE (messages[0].isNoteOff());
    // The note number is masked to 7 bits: 200 & 0x7F = 72.
    EXPECT_EQ (messages[0].getNoteNumber(), 200 & 0x7F);
    EXPECT_TRUE (messages[1].isNoteOff());
}

TEST (SampleFifo, TwoThreadsMoveACountedSequenceIntact)
{
    auto fifo = std::make_unique<SampleFifo>();
    constexpr int total = 2000000;
    std::thread producer ([&fifo] {
        float chunk[37];
        int next = 0;
        while (next < total)
        {
            const int n = std::min (37, total - next);
            for (int i = 0; i < n; ++i)
                chunk[i] = (float) ((next + i) % 1000000);
            // push may take fewer than n samples when the fifo is full. next advances only by what
            // was taken, so the rest is rebuilt and offered again on the next pass.
            next += fifo->push (chunk, n);
        }
    });

    int expected = 0;
    bool intact = true;
    float out[53];
    while (expected < total)
    {
        const int n = fifo->pop (out, 53);
        // expected advances once per popped sample, so a gap or a repeat shifts every later
        // comparison and is caught.
        for (int i = 0; i < n; ++i, ++expected)
            intact = intact && out[i] == (float) (expected % 1000000);
    }
    producer.join();
    EXPECT_TRUE (intact);
    EXPECT_EQ (fifo->getNumReady(), 0);
}

TEST (NoteEventFifo, TwoThreadsMoveACountedSequenceIntact)
{
    NoteEventFifo fifo;
    constexpr int total = 300000;
    std::thread producer ([&fifo] {
        for (int i = 0; i < total;)
            if (fifo.push (i % 128, 1.0f))
                ++i;
    });

    int expected = 0;
    bool intact = true;
    while (expected < total)
        fifo.drainNoteEvents ([&] (const juce::MidiMessage& m) {
            intact = intact && m.getNoteNumber() == expected % 128;
            ++expected;
        });
    producer.join();
    EXPECT_TRUE (intact);
}

} // namespace kestralum
