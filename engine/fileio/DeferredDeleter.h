#pragma once

#include <functional>
#include <memory>

namespace kestralum
{

// Deletes objects whose destructors may wait for a read that hangs (a network mount or a disk
// that stops answering), each on a thread of its own, so the caller never waits for them. An
// object still held up when the process ends is left to it.
class DeferredDeleter
{
public:
    DeferredDeleter();
    ~DeferredDeleter(); // never waits: deletions under way finish on their own threads

    template <typename Object>
    void deleteLater (std::unique_ptr<Object> object)
    {
        if (object != nullptr)
            run ([doomed = std::shared_ptr<Object> (std::move (object))]() mutable { doomed.reset(); });
    }

    // Waits at most timeoutMs; true when every deletion handed over has finished.
    bool waitUntilDone (int timeoutMs);
    int getNumPending() const;

private:
    void run (std::function<void()> deletion);

    struct State;
    std::shared_ptr<State> state;
};

} // namespace kestralum
