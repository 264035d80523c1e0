#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

namespace kestralum
{

// Reads a source ahead on a background thread into a ring of audio, so the audio thread
// only copies what is there: it never waits for the reader, however slow the disk or stuck
// the decoder, and plays silence where nothing has been read yet. The framework's buffering
// source holds a lock around every read of its source that the audio thread also takes.
//
// Positions may run past the source's end while it loops, as the transport counts them;
// the source maps them into the file.
class ReadAheadSource : public juce::PositionableAudioSource, private juce::TimeSliceClient
{
public:
    // source must outlive this object; it is read only on thread.
    ReadAheadSource (juce::PositionableAudioSource& source, juce::TimeSliceThread& thread, int numChannels,
                     int bufferFrames);
    ~ReadAheadSource() override;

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
    int useTimeSlice() override;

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

    juce::PositionableAudioSource& source;
    juce::TimeSliceThread& thread;
    juce::AudioBuffer<float> ring; // its object belongs to the reader thread
    const int capacity;
    float* const* ringChannels;    // the audio thread reads the samples through these alone

    std::atomic<juce::uint64> playState { pack (0, 0) };  // the audio thread's next position
    std::atomic<juce::uint64> readState { pack (0, 0) };  // how far the ring holds audio, for a generation
    std::atomic<juce::uint64> readingGeneration { notReading }; // what the audio thread is copying now

    // Reader thread only.
    juce::uint64 readerGeneration = 0;
    juce::int64 readEnd = 0;

    juce::WaitableEvent readProgress;

    JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
};

} // namespace kestralum
