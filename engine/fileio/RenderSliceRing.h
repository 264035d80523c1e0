#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace kestralum
{

// A fixed ring of audio slices that three threads pass along in order: one decodes into a
// slice, one processes it, one encodes it. Each stage waits only for the stage before it,
// and decoding waits for encoding when every slice is in use, so memory stays bounded.
// Decoding and encoding, once idle, sleep until a batch of slices is theirs, so that the
// processing thread seldom wakes them.
class RenderSliceRing
{
public:
    enum Stage
    {
        decode,
        process,
        encode
    };

    // sliceCount: how many slices pass through in all, so that the last ones wake a stage too.
    RenderSliceRing (int numSlices, int numChannels, int sliceSize, long long sliceCount);

    // Blocks until the stage's next slice is ready for it; null once the ring is stopped or
    // the stage has passed on every slice there is to be.
    // While it waits it asks shouldStop every few milliseconds, and stops the ring when it
    // says so, so that a cancel from outside ends the wait of whichever stage is stuck.
    juce::AudioBuffer<float>* waitFor (Stage stage, const std::function<bool()>& shouldStop = {});

    // Hands the stage's current slice on to the next stage.
    void pass (Stage stage);

    // Wakes every waiting stage; from then on waitFor returns null.
    void stop();

    // Fewer slices pass through than first said (the input ended early); never more.
    void shorten (long long sliceCount);

private:
    long long slicesReadyFor (Stage stage) const noexcept;
    long long slicesToWakeFor (Stage stage) const noexcept;

    std::vector<juce::AudioBuffer<float>> slices;
    long long totalSlices;
    const long long wakeBatch;
    std::mutex lock;
    std::condition_variable wakeUp[3];
    bool sleeping[3] {};
    long long passed[3] {}; // slices each stage has handed on
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (RenderSliceRing)
};

} // namespace kestralum
