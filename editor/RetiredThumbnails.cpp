#include "editor/RetiredThumbnails.h"

#include "engine/fileio/DetachableReader.h"

#include <algorithm>

namespace kestralum
{

JUCE_IMPLEMENT_SINGLETON (RetiredThumbnails)

namespace
{
bool isReading (const RetiredThumbnails::Overview& overview)
{
    return overview.reader != nullptr && overview.reader->isReading();
}
} // namespace

void RetiredThumbnails::retire (Overview overview)
{
    if (overview.reader != nullptr)
        overview.reader->detach();
    if (! isReading (overview))
        return; // deleted here: its scan, if any, now ends without touching the file

    auto* retired = getInstance();
    retired->waiting.push_back (std::make_unique<Overview> (std::move (overview)));
    retired->startTimer (50);
}

int RetiredThumbnails::getNumWaiting()
{
    auto* retired = getInstanceWithoutCreating();
    return retired != nullptr ? (int) retired->waiting.size() : 0;
}

RetiredThumbnails::~RetiredThumbnails()
{
    deleteThoseNoLongerReading();
    // Deleting these would wait for their reads; the process ends without them.
    for (auto& overview : waiting)
        (void) overview.release();
    clearSingletonInstance();
}

void RetiredThumbnails::timerCallback()
{
    deleteThoseNoLongerReading();
    if (waiting.empty())
        stopTimer();
}

void RetiredThumbnails::deleteThoseNoLongerReading()
{
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const std::unique_ptr<Overview>& o) { return ! isReading (*o); }),
                   waiting.end());
}

} // namespace kestralum
