#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kestralum
{
// The module rack's layout when the user has never changed it.
inline constexpr const char* kDefaultModuleLayout =
    "tune:1,layerA:1,layerB:0,mapper:0,synth:0,modulation:0,effects:0";

/** The per-user interface settings, kept in one file that the plug-in and the
    standalone application share. Every open editor of a process shares one
    object through getUiSettings(). Message thread only. */
class UiSettings
{
public:
    UiSettings();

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
    const juce::StringArray& getFavourites() const { return favourites; }

    /** Writes pending changes now instead of after the save delay. */
    bool saveNow();

private:
    std::unique_ptr<juce::PropertiesFile> file;
    juce::StringArray favourites;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSettings)
};

/** The live shared settings, or new ones (read from the file) when no holder
    keeps the previous object alive. Safe from any thread. */
std::shared_ptr<UiSettings> getUiSettings();

} // namespace kestralum
