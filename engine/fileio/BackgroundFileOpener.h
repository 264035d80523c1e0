#pragma once

#include "engine/fileio/FilePlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace kestralum
{

// Opens audio files on threads of their own, so a slow or hung disk never holds up the
// message thread, and hands each result back on the message thread. A newer open supersedes
// the ones still under way: their results are dropped, their readers deleted off the message
// thread. Message thread only.
class BackgroundFileOpener
{
public:
    struct Result
    {
        Result();
        Result (Result&&) noexcept;
        ~Result(); // a reader left here is deleted on a thread of its own

        FilePlayer::OpenedFile forPlayer;                 // when asked for
        std::unique_ptr<juce::AudioFormatReader> forOverview; // null when the file cannot be read
    };

    using Callback = std::function<void (Result)>;

    // The formats are shared: an open whose disk hangs may outlive whoever asked for it.
    explicit BackgroundFileOpener (std::shared_ptr<juce::AudioFormatManager> formats);
    // Never waits for an open under way; its result is dropped when it comes.
    ~BackgroundFileOpener();

    // Opens file for the overview and, when forPlayer, also for a player; done is called
    // on the message thread unless a later open or the opener's end comes first.
    void open (const juce::File& file, bool forPlayer, bool looping, Callback done);
    // Drops the result of any open under way.
    void cancel();
    bool isOpening() const noexcept { return pending; }

private:
    struct Shared;
    std::shared_ptr<juce::AudioFormatManager> formats;
    std::shared_ptr<Shared> shared;
    Callback callback;
    bool pending = false;

    void deliver (Result result);

    JUCE_DECLARE_NON_COPYABLE (BackgroundFileOpener)
};

} // namespace kestralum
