#pragma once

#include "ui/SettingsFileLock.h"
#include "ui/SettingsFileReader.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kestralum
{
// The module rack's layout when the user has never changed it.
inline constexpr const char* kDefaultModuleLayout =
    "tune:1,layerA:1,layerB:0,mapper:0,synth:0,modulation:0,effects:0";

/** The per-user interface settings, kept in one file that the plug-in and the
    standalone application share. Every open editor of a process shares one
    object through getUiSettings(). Message thread only.

    Several processes may hold the file at once (a plug-in in a host beside the
    standalone application): every change is merged key by key into what the file holds
    under a lock between the user's processes, and a change another process made is read
    as soon as the file has changed. Only the holder of that lock writes, and the message
    thread never waits for it: while another process holds it, changes are kept here and
    written a moment later. A write that fails (a full disk) leaves the file as it was; the
    changes are kept and tried again.

    The file is read once, checked and parsed from those same bytes. A file that could not be
    read whole is kept aside under another name with the keys that could be read carried over;
    one this user may not read or write is left alone and the settings live in memory. Either
    way the interface is told once, through takeNotice(). */
class UiSettings
{
public:
    UiSettings();
    ~UiSettings();

    /** More favourites than this are not kept. */
    static constexpr int maxFavourites = 1000;
    /** Keys of other versions beyond this many are not kept, nor values longer than this. */
    static constexpr int maxKeys = 256;
    static constexpr int maxValueBytes = 256 * 1024;
    /** Changes are written only under the lock. How long the object waits for another process
        to let go of it when it goes (nothing would write its changes later); before that,
        changes wait without holding anything up. */
    static constexpr int lockPatienceAtCloseMs = 10000;

    /** The options the settings file is built from. */
    static juce::PropertiesFile::Options makeFileOptions();

    juce::File getFile() const;

    juce::String getLanguage() const;
    void setLanguage (const juce::String& code);

    int getSkin() const;
    void setSkin (int skin);

    bool isPresetPanelVisible() const;
    void setPresetPanelVisible (bool visible);

    juce::String getModuleLayout() const;
    void setModuleLayout (const juce::String& layout);

    int getRecordFormat() const;
    void setRecordFormat (int format);

    bool isMicrophoneOn() const;
    void setMicrophoneOn (bool on);

    /** True only the first time it is asked for this user, so the microphone
        hint is shown once. */
    bool takeMicrophoneHint();

    void toggleFavourite (const juce::String& presetName);
    bool isFavourite (const juce::String& presetName) const;
    const juce::StringArray& getFavourites() const;

    /** Writes pending changes now, waiting a while for the lock when another process holds it. */
    bool saveNow();

    /** True while changes wait to be written. */
    bool hasPendingChanges() const noexcept { return ! pending.empty(); }

    /** Reads the file again when another process has changed it since. */
    void refresh() const;

    /** What the user should be told about the settings file, translated; empty when nothing.
        Each thing is handed out once. */
    juce::String takeNotice();

    /** Counts the changes made here and the changes read back from the file, so a caller
        can tell that something may differ without checking the file. */
    juce::uint32 getChangeCount() const noexcept { return changeCount.load(); }

private:
    // One change, replayed over whatever the file holds when it is written, so changes other
    // processes made meanwhile are kept. Replaying one twice gives the same result.
    struct Edit
    {
        enum class Kind
        {
            set,
            remove,
            addFavourite,
            removeFavourite
        };
        Kind kind;
        juce::String key, value;
    };

    void change (Edit edit);
    void apply (const Edit& edit) const;
    // Takes what a read found; keys of a file kept aside become changes to write back.
    void take (SettingsFileReader::Contents contents) const;
    void reload() const;
    // Writes the pending changes when the lock can be had at once, or within
    // lockPatienceAtCloseMs when `waitForLock`; otherwise tries again shortly.
    bool writePending (bool waitForLock);

    struct RetryTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    const juce::File path;
    SettingsFileLock processLock;
    mutable juce::PropertySet values { false };
    mutable juce::StringArray favourites;
    mutable std::vector<Edit> pending;
    mutable SettingsFileStamp lastStamp;
    mutable bool mayWrite = true; // false while the file is there but cannot be read
    mutable juce::File keptAside;
    mutable bool cannotSave = false;
    bool diskFull = false;
    mutable RetryTimer retry;
    mutable std::atomic<juce::uint32> changeCount { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSettings)
};

/** The live shared settings, or new ones (read from the file) when no holder
    keeps the previous object alive. Safe from any thread. */
std::shared_ptr<UiSettings> getUiSettings();

} // namespace kestralum
