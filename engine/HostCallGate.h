#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <utility>
#include <vector>

namespace kestralum
{

// The one way from the plug-in's VST 3 edit controller into the host's component handler:
// restarts, edits and gestures all pass here. A call goes to the host only on the host's
// thread: inside the host's own call into the controller (edits and gestures; never a
// restart, as a host may hold a lock there that its restart handler waits for), or outside
// any such call while the host's run loop drives the framework's message thread (the host's
// window thread, once it has handed the plug-in its run loop with a view). Anything asked
// elsewhere waits: edits for the host's next call into the controller or the run loop,
// restarts for the run loop; with no run loop a restart is not sent at all, as every host
// reads what it set itself (after a state, a program change or an activation). Closing (the
// host releases its handler or terminates the controller) drops whatever waits and lets
// nothing through until the host hands a handler again.
class HostCallGate : private juce::AsyncUpdater
{
public:
    // What the controller does when a call is let through; always on the host's thread.
    struct Host
    {
        virtual ~Host() = default;
        virtual void restartNow (int flags) = 0;
        virtual void beginEditNow (juce::uint32 parameterId) = 0;
        virtual void performEditNow (juce::uint32 parameterId, double normalisedValue) = 0;
        virtual void endEditNow (juce::uint32 parameterId) = 0;
        // The value an edit that waited reports: the one the plug-in holds when it is sent.
        virtual double currentValue (juce::uint32 parameterId) = 0;
    };

    // Marks a host's call into the controller on this thread, from entry to return. A state
    // the host sets replaces every edit still waiting; the host reads the values after it.
    // A value the host heard as an edit inside one of its calls (its program change) and the
    // state then changed is sent again, as the state left it, before that call returns: a
    // host may still hold the value it heard and pass it on later (Ardour does when it
    // reopens a session: program, then state).
    enum class CallKind
    {
        ordinary,
        restoringState
    };

    class HostCall
    {
    public:
        HostCall (HostCallGate&, CallKind);
        ~HostCall();

    private:
        friend class HostCallGate;
        HostCallGate& gate;
        const HostCall* const outer;
        const CallKind kind;

        JUCE_DECLARE_NON_COPYABLE (HostCall)
    };

    explicit HostCallGate (Host&);
    ~HostCallGate() override;

    void open();  // the host handed a handler
    void close(); // the host released it or terminated the controller

    void restart (int flags);
    // False when this is not the host's thread nor the framework's message thread (an audio
    // thread): nothing was sent or kept, the caller passes the value on its own way.
    bool edit (juce::uint32 parameterId, double normalisedValue);
    void beginGesture (juce::uint32 parameterId);
    void endGesture (juce::uint32 parameterId);

    // Whether the host's run loop drives the framework's message thread (any instance's view
    // attached): counts attachments.
    static void hostRunLoopAttached (bool attached) noexcept;

private:
    bool insideHostCall() const noexcept;
    bool onHostThreadOutsideItsCalls() const;
    void sendWaitingEdits();
    void sendAgainWhatTheStateChanged();
    void sendWhatMayGo();
    void handleAsyncUpdate() override;

    Host& host;
    juce::CriticalSection lock; // guards what waits; never held while the host is called
    bool isOpen = false;
    int waitingRestart = 0;
    std::vector<juce::uint32> waitingEdits;
    std::vector<std::pair<juce::uint32, double>> heardInsideHostCalls;

    static std::atomic<int> attachedRunLoops;

    JUCE_DECLARE_NON_COPYABLE (HostCallGate)
};

} // namespace kestralum
