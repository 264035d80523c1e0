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

    enum class Attempt
    {
        held,       // ours now (or already)
        busy,       // another process holds it
        unavailable // there is no lock to be had here (the folder cannot be written)
    };
    /** One try, without waiting. */
    Attempt tryEnter();
    void exit();

    const juce::File& getFile() const noexcept { return file; }

private:
    const juce::File file;
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

} // namespace kestralum
