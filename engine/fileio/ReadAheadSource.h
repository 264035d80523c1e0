#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kestralum
{

// Reads a source ahead on a thread of its own into a ring of audio, so the audio thread
// only copies what is there: it never waits for the reader, however slow the disk or stuck
// the decoder, and plays silence where nothing has been read yet. The framework's buffering
// source holds a lock around every read of its source that the audio thread also takes.
// Each source has its own thread, so one whose read hangs holds up no other.
//
// Positions may run past the source's end while it loops, as the transport counts them;
// the source maps them into the file.
class ReadAheadSource : public juce::PositionableAudioSource, private juce::Thread
{
public:
    // Takes the source, which is then read only on the thread named readerName, started here.
    ReadAheadSource (std::unique_ptr<juce::PositionableAudioSource> source, const juce::String& readerName,
                     int numChannels, int bufferFrames);

    // Waits for the read under way, however long it hangs: a caller that must not wait hands
    // this object to a thread of its own to delete.
    ~ReadAheadSource() override;

    // False when no thread could be started: then nothing is ever read.
    bool isReading() const { return isThreadRunning(); }
    const juce::Thread& getReaderThread() const noexcept { return *this; }

    // Message thread: waits until frames are read ahead of the position, the source's end is
    // reached or timeoutMs has passed; true when they are there.
    bool waitUntilReadAhead (int frames, int timeoutMs);

    // Any thread but the audio thread. The source's looping changes what lies ahead, so what
    // was read for the old setting is dropped.
    void setLooping (bool shouldLoop) override;
    bool isLooping() const override { return source.isLooping(); }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override; // audio thread, never waits
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return source.getTotalLength(); }

private:
    void run() override;
    int readAhead(); // one read; returns how long to rest before the next, in milliseconds

    // A position and the generation it belongs to, in one atomic word: a seek starts a new
    // generation, and audio read for an older one is never played.
    static constexpr int positionBits = 44;
    static constexpr juce::uint64 positionMask = (juce::uint64 { 1 } << positionBits) - 1;
    static constexpr juce::uint64 pack (juce::uint64 generation, juce::int64 position) noexcept
    {
        return (generation << positionBits) | ((juce::uint64) std::max<juce::int64> (0, position) & positionMask);
    }
    static constexpr juce::uint64 generationOf (juce::uint64 word) noexcept { return word >> positionBits; }
    static constexpr juce::int64 positionOf (juce::uint64 word) noexcept { return (juce::int64) (word & positionMask); }

    void restartAt (juce::int64 position);

    static constexpr juce::uint64 notReading = ~juce::uint64 { 0 };

    const std::unique_ptr<juce::PositionableAudioSource> ownedSource;
    juce::PositionableAudioSource& source;
    juce::AudioBuffer<float> ring; // its object belongs to the reader thread
    const int capacity;
    float* const* ringChannels;    // the audio thread reads the samples through these alone

    std::atomic<juce::uint64> playState { pack (0, 0) };  // the audio thread's next position
    std::atomic<juce::uint64> readState { pack (0, 0) };  // how far the ring holds audio, for a generation
    // Where the audio thread copies from now: a forward seek moves the play position on while
    // that copy still reads the ring behind it, so the reader writes no further than this.
    std::atomic<juce::uint64> copyingFrom { notReading };

    // Reader thread only.
    juce::uint64 readerGeneration = 0;
    juce::int64 readEnd = 0;

    juce::WaitableEvent readProgress;

    JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
};

} // namespace kestralum
