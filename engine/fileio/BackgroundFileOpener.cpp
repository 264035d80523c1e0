#include "engine/fileio/BackgroundFileOpener.h"

#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/DeferredDeleter.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace kestralum
{

struct BackgroundFileOpener::Shared
{
    std::atomic<juce::uint64> latest { 0 };
    BackgroundFileOpener* owner = nullptr; // message thread only; null once the opener is gone

    // Hands a result to the opener on the message thread, unless a newer open or its end came
    // first. Without a message loop the result is dropped where it is, its readers deleted off this thread.
    static void post (std::shared_ptr<Shared> state, juce::uint64 generation, std::shared_ptr<Result> result)
    {
        juce::MessageManager::callAsync ([state, result, generation] {
            if (state->owner != nullptr && state->latest.load() == generation)
                state->owner->deliver (std::move (*result));
        });
    }
};

BackgroundFileOpener::Result::Result() = default;
BackgroundFileOpener::Result::Result (Result&&) noexcept = default;

BackgroundFileOpener::Result::~Result()
{
    if (forOverview != nullptr)
        DeferredDeleter().deleteLater (std::move (forOverview));
}

BackgroundFileOpener::BackgroundFileOpener (std::shared_ptr<juce::AudioFormatManager> formatsToUse)
    : formats (std::move (formatsToUse)), shared (std::make_shared<Shared>())
{
    shared->owner = this;
}

BackgroundFileOpener::~BackgroundFileOpener()
{
    shared->owner = nullptr;
    shared->latest.fetch_add (1);
}

void BackgroundFileOpener::cancel()
{
    shared->latest.fetch_add (1);
    callback = nullptr;
    pending = false;
}

void BackgroundFileOpener::open (const juce::File& file, bool forPlayer, bool looping, Callback done)
{
    const auto generation = shared->latest.fetch_add (1) + 1;
    callback = std::move (done);
    pending = true;

    auto work = [state = shared, formatsInUse = formats, file, forPlayer, looping, generation] {
        auto result = std::make_shared<Result>();
        // Each open stops early when a newer one has come: what it would give is dropped.
        if (forPlayer)
            result->forPlayer = FilePlayer::openFile (formatsInUse, file, looping);
        if (state->latest.load() == generation && (! forPlayer || result->forPlayer.readAhead != nullptr))
            result->forOverview = AudioFileOpener::open (*formatsInUse, file).reader;
        Shared::post (state, generation, result);
    };

    try
    {
        std::thread ([work = std::move (work)] {
            juce::Thread::setCurrentThreadName ("KESTRALUM file opener");
            work();
        }).detach();
    }
    catch (const std::system_error&)
    {
        Result failed;
        failed.forPlayer.file = file;
        failed.forPlayer.error = "\"" + file.getFileName() + "\" could not be opened: the system has no thread left to read it.";
        Shared::post (shared, generation, std::make_shared<Result> (std::move (failed)));
    }
}

void BackgroundFileOpener::deliver (Result result)
{
    pending = false;
    if (auto done = std::exchange (callback, nullptr))
        done (std::move (result));
}

} // namespace kestralum
