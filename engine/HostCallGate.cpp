/*
 * Decides, for each restart, edit and gesture the controller asks for, whether it goes to the host
 * now or waits. A thread-local chain of HostCall markers tells whether this thread is inside one
 * of the host's calls, and a shared count of attached run loops tells whether the message thread
 * belongs to the host. A waiting edit is kept as an ID only and later sent with the current value
 * as a whole begin/perform/end gesture. Waiting restart flags are merged with OR. Whatever waits
 * is sent when a HostCall begins, on later requests, or through the async update while a run loop
 * is attached.
 */
#include "engine/HostCallGate.h"

#include <algorithm>

namespace kestralum
{

namespace
{
// The host's calls into any controller on this thread, innermost first.
thread_local const HostCallGate::HostCall* innermostHostCall = nullptr;
} // namespace

// Shared by every instance: one attached view makes the message thread the host's for all of them.
std::atomic<int> HostCallGate::attachedRunLoops { 0 };

// Each marker links to the one it nests inside, and the destructor restores that link, so nested
// calls unwind in order.
HostCallGate::HostCall::HostCall (HostCallGate& g, CallKind k) : gate (g), outer (innermostHostCall), kind (k)
{
    innermostHostCall = this;
    if (kind == CallKind::restoringState)
    {
        const juce::ScopedLock sl (g.lock);
        // Cleared before the flush below, so a restore sends none of the edits that were waiting.
        g.waitingEdits.clear();
    }
    g.sendWaitingEdits();
}

HostCallGate::HostCall::~HostCall()
{
    // Runs while this marker is still the innermost, before the host's call returns.
    if (kind == CallKind::restoringState)
        gate.sendAgainWhatTheStateChanged();
    innermostHostCall = outer;
}

HostCallGate::HostCallGate (Host& h) : host (h) {}

HostCallGate::~HostCallGate() { cancelPendingUpdate(); }

void HostCallGate::open()
{
    const juce::ScopedLock sl (lock);
    isOpen = true;
}

void HostCallGate::close()
{
    {
        const juce::ScopedLock sl (lock);
        isOpen = false;
        waitingRestart = 0;
        waitingEdits.clear();
        heardInsideHostCalls.clear();
    }
    // Cancelled outside the lock. An update that is already queued finds the gate closed and the
    // restart flags zero.
    cancelPendingUpdate();
}

// A count rather than a flag, so detaching one view leaves any other attached view still counted.
void HostCallGate::hostRunLoopAttached (bool attached) noexcept { attachedRunLoops.fetch_add (attached ? 1 : -1); }

bool HostCallGate::insideHostCall() const noexcept
{
    // Walks the whole chain, so a call into another gate nested inside one of this gate's calls
    // still counts as inside.
    for (auto* call = innermostHostCall; call != nullptr; call = call->outer)
        if (&call->gate == this)
            return true;
    return false;
}

bool HostCallGate::onHostThreadOutsideItsCalls() const
{
    // While the host's run loop drives it, the framework's message thread is the host's.
    return attachedRunLoops.load() > 0 && juce::MessageManager::existsAndIsCurrentThread() && ! insideHostCall();
}

void HostCallGate::restart (int flags)
{
    // Zero flags ask for nothing and never trigger an update.
    if (flags == 0)
        return;
    {
        const juce::ScopedLock sl (lock);
        if (! isOpen)
            return;
        // Flags merge: restarts of 1 and then 4 asked for before the run loop returns are sent
        // together as 5.
        waitingRestart |= flags;
    }
    sendWhatMayGo();
}

bool HostCallGate::edit (juce::uint32 parameterId, double normalisedValue)
{
    if (insideHostCall() || onHostThreadOutsideItsCalls())
    {
        bool mayGo = false;
        {
            const juce::ScopedLock sl (lock);
            mayGo = isOpen;
            // This edit goes now with a newer value, so any waiting edit for the same parameter is
            // dropped.
            waitingEdits.erase (std::remove (waitingEdits.begin(), waitingEdits.end(), parameterId), waitingEdits.end());
        }
        // A closed gate drops the edit but still returns true, so the caller does not pass the
        // value on by its own route.
        if (! mayGo)
            return true;
        host.performEditNow (parameterId, normalisedValue);
        // Only edits inside a host call are remembered, keeping the latest value per parameter, so
        // a restore in the same call can compare against them.
        if (insideHostCall())
        {
            const juce::ScopedLock sl (lock);
            auto heard = std::find_if (heardInsideHostCalls.begin(), heardInsideHostCalls.end(),
                                       [parameterId] (const auto& entry) { return entry.first == parameterId; });
            if (heard == heardInsideHostCalls.end())
                heardInsideHostCalls.emplace_back (parameterId, normalisedValue);
            else
                heard->second = normalisedValue;
        }
        return true;
    }

    // Any other thread, such as the audio thread, gets false and nothing is kept.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    {
        const juce::ScopedLock sl (lock);
        if (! isOpen)
            return true;
        // Only the ID is stored, once per parameter; the value sent later is whatever the plug-in
        // holds at that time.
        if (std::find (waitingEdits.begin(), waitingEdits.end(), parameterId) == waitingEdits.end())
            waitingEdits.push_back (parameterId);
    }
    sendWhatMayGo();
    return true;
}

void HostCallGate::beginGesture (juce::uint32 parameterId)
{
    // A gesture has a meaning only where its edits go at once; an edit that waits is sent
    // as a whole gesture of its own.
    if (! (insideHostCall() || onHostThreadOutsideItsCalls()))
        return;
    {
        const juce::ScopedLock sl (lock);
        if (! isOpen)
            return;
    }
    host.beginEditNow (parameterId);
}

void HostCallGate::endGesture (juce::uint32 parameterId)
{
    if (! (insideHostCall() || onHostThreadOutsideItsCalls()))
        return;
    {
        const juce::ScopedLock sl (lock);
        if (! isOpen)
            return;
    }
    host.endEditNow (parameterId);
}

void HostCallGate::sendWaitingEdits()
{
    std::vector<juce::uint32> edits;
    {
        const juce::ScopedLock sl (lock);
        if (! isOpen || waitingEdits.empty())
            return;
        // Swapped out under the lock so that the host is called without holding it. An edit raised
        // during those calls starts a fresh queue.
        edits.swap (waitingEdits);
    }
    for (const auto id : edits)
    {
        host.beginEditNow (id);
        host.performEditNow (id, host.currentValue (id));
        host.endEditNow (id);
    }
}

void HostCallGate::sendAgainWhatTheStateChanged()
{
    std::vector<std::pair<juce::uint32, double>> heard;
    {
        const juce::ScopedLock sl (lock);
        if (! isOpen)
            return;
        heard.swap (heardInsideHostCalls);
    }
    for (const auto& [id, value] : heard)
    {
        const double now = host.currentValue (id);
        // The comparison is exact: a value the restore left unchanged is not sent again.
        if (now == value)
            continue;
        host.beginEditNow (id);
        host.performEditNow (id, now);
        host.endEditNow (id);
    }
}

void HostCallGate::sendWhatMayGo()
{
    // Restarts leave only outside the host's calls; inside one they keep waiting, while edits go
    // out in both cases.
    const bool outside = onHostThreadOutsideItsCalls();
    if (outside || insideHostCall())
        sendWaitingEdits();

    int flags = 0;
    bool waiting = false;
    {
        const juce::ScopedLock sl (lock);
        if (outside)
            std::swap (flags, waitingRestart);
        // Checked after the sends, so the flag reflects only what is still left.
        waiting = isOpen && (waitingRestart != 0 || ! waitingEdits.empty());
    }
    if (flags != 0)
        host.restartNow (flags);

    // The run loop brings the host's thread back here once its call has returned.
    if (waiting && attachedRunLoops.load() > 0)
        triggerAsyncUpdate();
}

void HostCallGate::handleAsyncUpdate() { sendWhatMayGo(); }

} // namespace kestralum
