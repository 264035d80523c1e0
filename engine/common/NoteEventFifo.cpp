/*
 * Queues note events in a ring with two atomic indices and turns each into a channel-1 MIDI
 * message; push fills a slot before moving the write index past it.
 */
#include "engine/common/NoteEventFifo.h"

#include <cmath>

namespace kestralum
{

bool NoteEventFifo::push (int note, float velocity) noexcept
{
    const int w = writeIndex.load();
    const int next = (w + 1) % capacity;
    // One slot stays empty so full differs from empty: at most 255 events wait.
    if (next == readIndex.load())
        return false;

    events[w] = { note, velocity };
    writeIndex.store (next);
    return true;
}

int NoteEventFifo::getNumReady() const noexcept
{
    const int r = readIndex.load();
    const int w = writeIndex.load();
    return w >= r ? w - r : w - r + capacity;
}

juce::MidiMessage NoteEventFifo::toMidiMessage (const NoteEvent& event) noexcept
{
    const int note = event.note & 0x7F;
    if (event.velocity > 0.0f)
    {
        const auto velocity = (juce::uint8) juce::jlimit (0L, 127L, std::lround (event.velocity * 127.0f));
        return juce::MidiMessage::noteOn (1, note, velocity);
    }
    return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0);
}

} // namespace kestralum
