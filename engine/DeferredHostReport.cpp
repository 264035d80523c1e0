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
    hostCalled();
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
    const auto now = juce::Time::getMillisecondCounter();
    const bool blockRan = blocks.load() != blocksAtSchedule.load();
    const bool waitedLongEnough = now - scheduledAt.load() >= (juce::uint32) waitWithoutBlocksMs;
    const bool hostPaused = now - lastHostCall.load() >= (juce::uint32) hostPauseMs;
    if (! hostPaused || (! blockRan && ! waitedLongEnough))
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
