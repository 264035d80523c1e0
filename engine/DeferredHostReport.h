#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestralum
{

// Values changed off the message thread wait here to be reported from the message thread.
// A VST 3 host that changes the program from one of its own threads often restores a state
// straight after; a report made in between would reach the host after the restore and undo
// it, and a value read while the host is still setting values would be sent back stale. So
// the report waits until the host has run a block since the change (hosts do not run blocks
// in the middle of loading a state) or, in a host that runs none, for a while, and until the
// host's own calls have paused.
class DeferredHostReport : private juce::AsyncUpdater, private juce::Timer
{
public:
    // report runs on the message thread; it takes the pending marks with takePending.
    DeferredHostReport (int numParameters, std::function<void()> report);
    ~DeferredHostReport() override;

    // Any thread.
    void markPending (int parameterIndex) noexcept;
    void schedule();
    bool takePending (int parameterIndex) noexcept;
    void cancel();

    // The audio thread, once per block: a store, nothing more.
    void blockProcessed() noexcept { blocks.fetch_add (1, std::memory_order_relaxed); }

    // Any thread but the audio thread: the host called in (a state, a program, a value).
    void hostCalled() noexcept { lastHostCall.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed); }

    static constexpr int waitWithoutBlocksMs = 250;
    static constexpr int hostPauseMs = 50;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void reportIfDue();

    const int numParameters;
    std::unique_ptr<std::atomic<bool>[]> pending;
    std::function<void()> report;
    std::atomic<std::uint32_t> blocks { 0 };
    std::atomic<std::uint32_t> blocksAtSchedule { 0 };
    std::atomic<juce::uint32> scheduledAt { 0 };
    std::atomic<juce::uint32> lastHostCall { 0 };

    JUCE_DECLARE_NON_COPYABLE (DeferredHostReport)
};

} // namespace kestralum
