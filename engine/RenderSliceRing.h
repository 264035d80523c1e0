#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace kestralum
{

// A fixed ring of audio slices that three threads pass along in order: one decodes into a
// slice, one processes it, one encodes it. Each stage waits only for the stage before it,
// and decoding waits for encoding when every slice is in use, so memory stays bounded.
class RenderSliceRing
{
public:
    enum Stage
    {
        decode,
        process,
        encode
    };

    RenderSliceRing (int numSlices, int numChannels, int sliceSize);

    // Blocks until the stage's next slice is ready for it; null once the ring is stopped.
    juce::AudioBuffer<float>* waitFor (Stage stage);

    // Hands the stage's current slice on to the next stage.
    void pass (Stage stage);

    // Wakes every waiting stage; from then on waitFor returns null.
    void stop();

private:
    bool isReady (Stage stage) const noexcept;

    std::vector<juce::AudioBuffer<float>> slices;
    std::mutex lock;
    std::condition_variable changed;
    long long passed[3] {}; // slices each stage has handed on
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (RenderSliceRing)
};

} // namespace kestralum
