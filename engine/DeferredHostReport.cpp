#include "engine/DeferredHostReport.h"

namespace kestralum
{

DeferredHostReport::DeferredHostReport (int count, std::function<void()> reportOnMessageThread)
    : numParameters (count), pending (new std::atomic<bool>[(size_t) std::max (count, 1)]),
      report (std::move (reportOnMessageThread))
{
    for (int i = 0; i < numParameters; ++i)
        pending[(size_t) i].store (false);
}

DeferredHostReport::~DeferredHostReport() { cancel(); }

void DeferredHostReport::markPending (int parameterIndex) noexcept
{
    if (parameterIndex >= 0 && parameterIndex < numParameters)
        pending[(size_t) parameterIndex].store (true);
}

bool DeferredHostReport::takePending (int parameterIndex) noexcept
{
    return parameterIndex >= 0 && parameterIndex < numParameters && pending[(size_t) parameterIndex].exchange (false);
}

void DeferredHostReport::schedule()
{
    blocksAtSchedule.store (blocks.load());
    scheduledAt.store (juce::Time::getMillisecondCounter());
    triggerAsyncUpdate();
}

void DeferredHostReport::cancel()
{
    cancelPendingUpdate();
    if (juce::MessageManager::existsAndIsCurrentThread())
        stopTimer();
    for (int i = 0; i < numParameters; ++i)
        pending[(size_t) i].store (false);
}

void DeferredHostReport::handleAsyncUpdate() { reportIfDue(); }

void DeferredHostReport::timerCallback() { reportIfDue(); }

void DeferredHostReport::reportIfDue()
{
    const bool blockRan = blocks.load() != blocksAtSchedule.load();
    const bool waitedLongEnough = juce::Time::getMillisecondCounter() - scheduledAt.load() >= (juce::uint32) waitWithoutBlocksMs;
    if (! blockRan && ! waitedLongEnough)
    {
        if (! isTimerRunning())
            startTimer (2);
        return;
    }
    stopTimer();
    if (report)
        report();
}

} // namespace kestralum
