#include "engine/HostCallGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

// The gate between the plug-in's controller and the host: what reaches the host, when, and
// on which thread. This test's thread plays both the host's thread and the framework's
// message thread; "the run loop" is the host's, attached while a view is open.
namespace kestralum
{
namespace
{
struct RecordingHost : HostCallGate::Host
{
    void restartNow (int flags) override { add ("restart " + juce::String (flags)); }
    void beginEditNow (juce::uint32 id) override { add ("begin " + juce::String (id)); }
    void performEditNow (juce::uint32 id, double value) override { add ("edit " + juce::String (id) + "=" + juce::String (value)); }
    void endEditNow (juce::uint32 id) override { add ("end " + juce::String (id)); }
    double currentValue (juce::uint32 id) override { return id == 7 ? 0.25 : 0.5; }

    void add (const juce::String& call)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.add (call);
        if (juce::Thread::getCurrentThreadId() != hostThread)
            offThread.add (call);
    }
    juce::String take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto all = calls.joinIntoString (", ");
        calls.clear();
        return all;
    }

    std::mutex mutex;
    juce::StringArray calls, offThread;
    const juce::Thread::ThreadID hostThread = juce::Thread::getCurrentThreadId();
};

// While it lives, the host's run loop drives the message thread (this one).
struct AttachedRunLoop
{
    AttachedRunLoop() { HostCallGate::hostRunLoopAttached (true); }
    ~AttachedRunLoop() { HostCallGate::hostRunLoopAttached (false); }
};

void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

class HostCallGateTest : public ::testing::Test
{
protected:
    void SetUp() override { gate.open(); }

    RecordingHost host;
    HostCallGate gate { host };
};
} // namespace

TEST_F (HostCallGateTest, InsideTheHostsCallEditsGoAtOnceAndARestartWaitsForTheRunLoop)
{
    const AttachedRunLoop runLoop;
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::ordinary);
        gate.beginGesture (3);
        EXPECT_TRUE (gate.edit (3, 0.75));
        gate.endGesture (3);
        gate.restart (1);
        EXPECT_EQ (host.take(), "begin 3, edit 3=0.75, end 3");
    }
    runMessageLoop();
    EXPECT_EQ (host.take(), "restart 1");
}

TEST_F (HostCallGateTest, WithoutARunLoopAnEditWaitsForTheHostsNextCallAndARestartIsNotSent)
{
    // The framework's message thread is the plug-in's own here: not the host's.
    EXPECT_TRUE (gate.edit (7, 0.9));
    gate.restart (1);
    runMessageLoop();
    EXPECT_EQ (host.take(), "");

    // The edit goes as a whole gesture with the value the plug-in holds then.
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::ordinary);
        EXPECT_EQ (host.take(), "begin 7, edit 7=0.25, end 7");
    }
    runMessageLoop();
    EXPECT_EQ (host.take(), "");
}

TEST_F (HostCallGateTest, OnTheHostsThreadOutsideItsCallsEverythingGoesAtOnce)
{
    const AttachedRunLoop runLoop;
    gate.beginGesture (2);
    gate.edit (2, 0.5);
    gate.endGesture (2);
    gate.restart (8);
    EXPECT_EQ (host.take(), "begin 2, edit 2=0.5, end 2, restart 8");
}

TEST_F (HostCallGateTest, AStateTheHostSetsReplacesTheEditsWaiting)
{
    gate.edit (7, 0.9);
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::restoringState);
    }
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::ordinary);
    }
    EXPECT_EQ (host.take(), "");
}

// A value the host heard inside its own call (its program change) and a state then changed
// is sent again, as the state left it, before the state call returns; one the state left as
// heard, or heard outside the host's calls, is not.
TEST_F (HostCallGateTest, ValuesTheHostHeardAndAStateChangedAreSentAgainInsideTheStateCall)
{
    {
        const HostCallGate::HostCall programChange (gate, HostCallGate::CallKind::ordinary);
        gate.edit (7, 0.9); // the plug-in holds 0.25 for 7 once the state is set
        gate.edit (2, 0.5); // and 0.5 for 2, as heard
    }
    {
        const AttachedRunLoop runLoop;
        gate.edit (9, 0.1); // heard from the editor, outside the host's calls
    }
    host.take();
    {
        const HostCallGate::HostCall state (gate, HostCallGate::CallKind::restoringState);
        EXPECT_EQ (host.take(), "");
    }
    EXPECT_EQ (host.take(), "begin 7, edit 7=0.25, end 7");
    {
        const HostCallGate::HostCall state (gate, HostCallGate::CallKind::restoringState);
    }
    EXPECT_EQ (host.take(), "");
}

// The host released its handler or terminated the controller: what waited is dropped and
// nothing goes, not even once a handler comes again.
TEST_F (HostCallGateTest, NothingReachesAHostThatLetGo)
{
    const AttachedRunLoop runLoop;
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::ordinary);
        gate.restart (1);
    }
    gate.close();
    runMessageLoop();
    gate.edit (2, 0.5);
    gate.beginGesture (2);
    gate.restart (1);
    {
        const HostCallGate::HostCall call (gate, HostCallGate::CallKind::ordinary);
        gate.edit (3, 0.5);
    }
    runMessageLoop();
    EXPECT_EQ (host.take(), "");

    gate.open();
    runMessageLoop();
    EXPECT_EQ (host.take(), "");
}

// An audio thread's value is the caller's to pass on; another thread's report waits for the
// host's thread, however many arrive while the host closes the gate.
TEST_F (HostCallGateTest, AnotherThreadNeverCallsTheHost)
{
    bool audioThreadKept = true;
    std::thread audio ([&] { audioThreadKept = gate.edit (1, 0.5); });
    audio.join();
    EXPECT_FALSE (audioThreadKept);

    const AttachedRunLoop runLoop;
    std::atomic<bool> stop { false };
    std::thread reporter ([&] {
        while (! stop.load())
        {
            gate.restart (1);
            gate.beginGesture (4);
            gate.endGesture (4);
        }
    });
    for (int i = 0; i < 50; ++i)
    {
        runMessageLoop();
        if (i == 25)
            gate.close();
    }
    stop.store (true);
    reporter.join();
    runMessageLoop();
    EXPECT_EQ (host.offThread.size(), 0) << host.offThread.joinIntoString (", ");
    EXPECT_TRUE (host.take().startsWith ("restart 1"));
}

} // namespace kestralum
