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
// it. So the report waits until the host has run a block since the change (hosts do not run
// blocks in the middle of loading a state), or, in a host that runs none, for a short while.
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

    static constexpr int waitWithoutBlocksMs = 100;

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

    JUCE_DECLARE_NON_COPYABLE (DeferredHostReport)
};

} // namespace kestralum
