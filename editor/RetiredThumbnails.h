#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

namespace kestralum
{

class DetachableReader;

// Waveform overviews no longer shown. Each is kept until no read of its file is under way and
// then deleted on the message thread, where it was made: deleting one while its scan is inside
// a read would wait for that read, however long a disk that stops answering holds it. At
// shutdown an overview whose read still hangs is left to it.
class RetiredThumbnails : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    struct Overview
    {
        // In this order, so the thumbnail goes first. Never assigned over another: assignment
        // replaces members first to last, freeing the cache under a thumbnail that still uses it.
        std::unique_ptr<juce::AudioBuffer<float>> audio; // what the thumbnail reads from memory, if anything
        std::unique_ptr<juce::AudioThumbnailCache> cache;
        std::unique_ptr<juce::AudioThumbnail> thumbnail;
        DetachableReader* reader = nullptr; // what the thumbnail reads a file through, owned by it
    };

    // Message thread: cuts the overview off from its file and deletes it as soon as that no
    // longer waits; at once when no read is under way.
    static void retire (Overview overview);

    // Message thread: overviews still waiting for a read to return.
    static int getNumWaiting();

    ~RetiredThumbnails() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RetiredThumbnails)

private:
    RetiredThumbnails() = default;
    void timerCallback() override;
    void deleteThoseNoLongerReading();

    std::vector<std::unique_ptr<Overview>> waiting; // each deleted whole, members in reverse order
};

} // namespace kestralum
