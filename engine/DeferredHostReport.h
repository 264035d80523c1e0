#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kestralum
{

// Per parameter, a value a load set quietly (without calling the parameter's listeners), waiting
// for what has to happen to it later. Each waits with the value the load gave it: whoever takes
// it acts only while the parameter still holds that value, so a load's value never comes back
// over one that someone set since. schedule runs the given job on the message thread.
class DeferredHostReport : private juce::AsyncUpdater
{
public:
    DeferredHostReport (int numParameters, std::function<void()> onMessageThread);
    ~DeferredHostReport() override;

    // Any thread but the audio thread.
    void markPending (int parameterIndex, float normalisedValue) noexcept;
    std::optional<float> takePending (int parameterIndex) noexcept;
    // Drops every waiting value: a restore has replaced them, and the host reads its values after it.
    void cancel() noexcept;
    void schedule();

private:
    void handleAsyncUpdate() override;

    const int numParameters;
    std::unique_ptr<std::atomic<float>[]> pending; // NaN: nothing waiting
    std::function<void()> job;

    JUCE_DECLARE_NON_COPYABLE (DeferredHostReport)
};

} // namespace kestralum
