#include "engine/fileio/ReadAheadSource.h"

#include <algorithm>

namespace kestralum
{
namespace
{
constexpr int maxReadFrames = 2048; // per read, so a seek is followed quickly
constexpr int minReadFrames = 256;  // less room than this: the ring is full enough
} // namespace

ReadAheadSource::ReadAheadSource (std::unique_ptr<juce::PositionableAudioSource> sourceToRead,
                                  const juce::String& readerName, int numChannels, int bufferFrames)
    : juce::Thread (readerName),
      ownedSource (std::move (sourceToRead)),
      source (*ownedSource),
      ring (std::max (1, numChannels), std::max (bufferFrames, 4 * maxReadFrames)),
      capacity (ring.getNumSamples()),
      ringChannels (ring.getArrayOfWritePointers())
{
    ring.clear();
    startThread();
}

ReadAheadSource::~ReadAheadSource() { stopThread (-1); }

void ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // The ring is the read-ahead; the source itself needs no more than its own preparation.
    source.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void ReadAheadSource::restartAt (juce::int64 position)
{
    auto state = playState.load();
    while (! playState.compare_exchange_weak (state, pack (generationOf (state) + 1, position)))
    {
    }
    notify();
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    // Forward within what is read already, the ring stays valid: the audio thread only ever
    // moves forward through it too.
    auto state = playState.load();
    for (;;)
    {
        const auto read = readState.load();
        if (generationOf (read) != generationOf (state) || newPosition < positionOf (state) || newPosition > positionOf (read))
            break;
        if (playState.compare_exchange_weak (state, pack (generationOf (state), newPosition)))
            return;
    }
    restartAt (newPosition);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    const auto position = positionOf (playState.load());
    const auto length = source.getTotalLength();
    return source.isLooping() && length > 0 ? position % length : position;
}

void ReadAheadSource::setLooping (bool shouldLoop)
{
    if (shouldLoop == source.isLooping())
        return;
    const auto state = playState.load();
    const auto position = getNextReadPosition(); // inside the file, as it loops or not
    source.setLooping (shouldLoop);

    // Before the file's end the audio is the same either way; only a ring that reaches past
    // the end, or a position counted in a later pass, has to be read again.
    const auto length = source.getTotalLength();
    const auto read = readState.load();
    if (positionOf (state) != position || generationOf (read) != generationOf (state) || positionOf (read) > length)
        restartAt (position);
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.numSamples <= 0)
        return;

    // Announced before the ring is touched and checked again after, so the reader, which looks
    // at the play position first and then at this, never writes where this copy reads.
    auto state = playState.load();
    bool settled = false;
    for (int attempt = 0; attempt < 4 && ! settled; ++attempt)
    {
        copyingFrom.store (state);
        const auto now = playState.load();
        settled = now == state;
        state = now;
    }
    const auto generation = generationOf (state);
    const auto position = positionOf (state);

    int available = 0;
    if (settled) // else seeks keep coming: this block is silence
    {
        const auto read = readState.load();
        if (generationOf (read) == generation)
            available = (int) std::clamp<juce::int64> (positionOf (read) - position, 0, info.numSamples);
    }

    if (available > 0)
    {
        const int channels = std::min (ring.getNumChannels(), info.buffer->getNumChannels());
        const int first = (int) (position % capacity);
        const int beforeWrap = std::min (available, capacity - first);
        // Not through the ring's buffer object: the reader flags it as it writes.
        for (int c = 0; c < channels; ++c)
        {
            auto* out = info.buffer->getWritePointer (c, info.startSample);
            juce::FloatVectorOperations::copy (out, ringChannels[c] + first, beforeWrap);
            if (available > beforeWrap)
                juce::FloatVectorOperations::copy (out + beforeWrap, ringChannels[c], available - beforeWrap);
        }
        for (int c = channels; c < info.buffer->getNumChannels(); ++c)
            info.buffer->clear (c, info.startSample, available);
    }
    copyingFrom.store (notReading);

    // What the reader has not got to yet is silence; time moves on regardless.
    if (available < info.numSamples)
        info.buffer->clear (info.startSample + available, info.numSamples - available);

    auto expected = state;
    playState.compare_exchange_strong (expected, pack (generation, position + info.numSamples));
}

void ReadAheadSource::run()
{
    while (! threadShouldExit())
        if (const int rest = readAhead(); rest > 0)
            wait (rest);
}

int ReadAheadSource::readAhead()
{
    const auto state = playState.load();
    const auto generation = generationOf (state);
    const auto playPosition = positionOf (state);

    // Read after the play position: a copy announced too late for this to see started from it.
    const auto copying = copyingFrom.load();
    if (generation != readerGeneration)
    {
        // The audio thread may still be copying audio of an older generation from the ring.
        if (copying != notReading && generationOf (copying) != generation)
            return 1;
        readerGeneration = generation;
        readEnd = playPosition;
        readState.store (pack (generation, readEnd));
    }
    readEnd = std::max (readEnd, playPosition); // the audio thread went past what was read

    // The ring from where the audio thread copies is its own, even behind a forward seek.
    auto oldestInUse = playPosition;
    if (copying != notReading && generationOf (copying) == generation)
        oldestInUse = std::min (oldestInUse, positionOf (copying));
    const auto room = oldestInUse + capacity - readEnd;
    if (room < minReadFrames)
        return 5;

    const int frames = (int) std::min<juce::int64> (room, maxReadFrames);
    const int first = (int) (readEnd % capacity);
    const int beforeWrap = std::min (frames, capacity - first);
    const bool looping = source.isLooping();
    source.setNextReadPosition (readEnd);
    source.getNextAudioBlock ({ &ring, first, beforeWrap });
    if (frames > beforeWrap)
        source.getNextAudioBlock ({ &ring, 0, frames - beforeWrap });

    // A seek during the read, or a change of looping where it matters: what was read
    // belongs to no one.
    if (generationOf (playState.load()) != generation
        || (source.isLooping() != looping && readEnd + frames > source.getTotalLength()))
        return 0;

    readEnd += frames;
    readState.store (pack (generation, readEnd));
    readProgress.signal();
    return 0;
}

bool ReadAheadSource::waitUntilReadAhead (int frames, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
    for (;;)
    {
        const auto state = playState.load();
        const auto read = readState.load();
        const auto position = positionOf (state);
        const auto length = source.getTotalLength();
        const auto wanted = source.isLooping() ? (juce::int64) frames
                                               : std::min<juce::int64> (frames, std::max<juce::int64> (0, length - position));
        if (generationOf (read) == generationOf (state) && positionOf (read) - position >= wanted)
            return true;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        notify();
        readProgress.wait ((int) std::min<juce::uint32> (deadline - now, 5));
    }
}

} // namespace kestralum
