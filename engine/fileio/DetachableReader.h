#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace kestralum
{

// Reads through another reader until it is detached; from then on every read gives silence at
// once. It counts the reads under way, so whoever holds an object that reads through it can
// tell when letting that object go can no longer wait for a read that hangs.
class DetachableReader : public juce::AudioFormatReader
{
public:
    explicit DetachableReader (std::unique_ptr<juce::AudioFormatReader> source);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void detach() noexcept { detached.store (true); } // any thread
    bool isReading() const noexcept { return readsUnderWay.load() > 0; }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::atomic<bool> detached { false };
    std::atomic<int> readsUnderWay { 0 };

    JUCE_DECLARE_NON_COPYABLE (DetachableReader)
};

} // namespace kestralum
