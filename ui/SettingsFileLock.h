#pragma once

#include <juce_core/juce_core.h>

namespace kestralum
{

/** A lock between the processes of one user, held on a file in that user's own settings
    folder: a lock file in a folder that every user can write to could be taken first by
    anyone, who would then make every change wait. */
class SettingsFileLock
{
public:
    explicit SettingsFileLock (const juce::File& lockFile);
    ~SettingsFileLock();

    /** Waits at most timeoutMs for the lock; false when it could not be had. */
    bool enter (int timeoutMs);
    void exit();

    const juce::File& getFile() const noexcept { return file; }

    /** Holds the lock for a scope when it can be had in time; works on without it otherwise,
        rather than lose the user's change. */
    struct ScopedHold
    {
        ScopedHold (SettingsFileLock& l, int timeoutMs) : lock (l), held (l.enter (timeoutMs)) {}
        ~ScopedHold()
        {
            if (held)
                lock.exit();
        }
        SettingsFileLock& lock;
        const bool held;
    };

private:
    const juce::File file;
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

} // namespace kestralum
