#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace kestralum
{

// On-screen keyboard to audio thread: single producer, single consumer, one slot free.
class NoteEventFifo
{
public:
    static constexpr int capacity = 256;

    struct NoteEvent
    {
        int note = 0;
        float velocity = 0.0f; // 0 or less means note off
    };

    // Message thread. Returns false when the event was dropped.
    bool push (int note, float velocity) noexcept;

    // Audio thread: turns every waiting event into a channel-1 MIDI message, in order.
    template <typename Handler>
    void drainNoteEvents (Handler&& handleMidiMessage) noexcept
    {
        int r = readIndex.load();
        const int w = writeIndex.load();
        while (r != w)
        {
            handleMidiMessage (toMidiMessage (events[r]));
            r = (r + 1) % capacity;
        }
        readIndex.store (r);
    }

    int getNumReady() const noexcept;

    static juce::MidiMessage toMidiMessage (const NoteEvent& event) noexcept;

private:
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    NoteEvent events[capacity] {};
};

} // namespace kestralum
