#pragma once

#include "ui/SettingsFileLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kestralum
{
// The module rack's layout when the user has never changed it.
inline constexpr const char* kDefaultModuleLayout =
    "tune:1,layerA:1,layerB:0,mapper:0,synth:0,modulation:0,effects:0";

/** The per-user interface settings, kept in one file that the plug-in and the
    standalone application share. Every open editor of a process shares one
    object through getUiSettings(). Message thread only.

    Several processes may hold the file at once (a plug-in in a host beside the
    standalone application): every change is written at once, key by key, merged into
    what the file holds under a lock between the user's processes, and a change another
    process made is read as soon as the file has changed.

    The file is checked before the framework reads it: one that is damaged, oversized or
    not a regular file is kept aside under another name and the defaults start. */
class UiSettings
{
public:
    UiSettings();

    /** More favourites than this are not kept. */
    static constexpr int maxFavourites = 1000;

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

    /** Writes pending changes now; changes are normally written as they are made. */
    bool saveNow();

    /** Reads the file again when another process has changed it since. */
    void refresh() const;

    /** Counts the changes made here and the changes read back from the file, so a caller
        can tell that something may differ without checking the file. */
    juce::uint32 getChangeCount() const noexcept { return changeCount.load(); }

private:
    // Reads the file, applies one change to what it holds and writes it back, all under
    // the inter-process lock, so changes other processes made meanwhile are kept.
    void change (const std::function<void (juce::PropertiesFile&)>& edit);
    void reloadLocked() const;

    struct FileStamp
    {
        juce::int64 size = -1, modified = 0, identity = 0;
        bool operator== (const FileStamp& other) const noexcept
        {
            return size == other.size && modified == other.modified && identity == other.identity;
        }
    };
    FileStamp readStamp() const;

    mutable SettingsFileLock processLock;
    std::unique_ptr<juce::PropertiesFile> file;
    mutable juce::StringArray favourites;
    mutable FileStamp lastStamp;
    mutable std::atomic<juce::uint32> changeCount { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSettings)
};

/** The live shared settings, or new ones (read from the file) when no holder
    keeps the previous object alive. Safe from any thread. */
std::shared_ptr<UiSettings> getUiSettings();

} // namespace kestralum
