/*
 * Keeps one atomic slot per parameter, holding either a waiting normalised value or NaN for an
 * empty slot. markPending fills a slot, takePending empties it and returns what was there, and
 * cancel empties every slot. schedule hands the job given at construction to the message thread
 * through the async updater.
 */
#include "engine/DeferredHostReport.h"

#include <cmath>
#include <limits>

namespace kestralum
{

namespace
{
constexpr float nothingWaiting = std::numeric_limits<float>::quiet_NaN();
}

DeferredHostReport::DeferredHostReport (int count, std::function<void()> onMessageThread)
    : numParameters (count), pending (new std::atomic<float>[(size_t) std::max (count, 1)]), job (std::move (onMessageThread))
{
    // The atomics start without a set value, so every slot is made empty before use.
    cancel();
}

DeferredHostReport::~DeferredHostReport() { cancelPendingUpdate(); }

void DeferredHostReport::markPending (int parameterIndex, float normalisedValue) noexcept
{
    // An index outside the range is ignored.
    if (parameterIndex >= 0 && parameterIndex < numParameters)
        pending[(size_t) parameterIndex].store (normalisedValue);
}

std::optional<float> DeferredHostReport::takePending (int parameterIndex) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= numParameters)
        return std::nullopt;
    // Reading and emptying happen in one atomic step, so two takers never both get the same value.
    const float value = pending[(size_t) parameterIndex].exchange (nothingWaiting);
    if (std::isnan (value))
        return std::nullopt;
    return value;
}

void DeferredHostReport::cancel() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        pending[(size_t) i].store (nothingWaiting);
}

void DeferredHostReport::schedule() { triggerAsyncUpdate(); }

void DeferredHostReport::handleAsyncUpdate()
{
    if (job)
        job();
}

} // namespace kestralum
