#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kestralum
{

class KestralumAudioProcessor;

// The interface size factors of the settings menu, in item order.
inline constexpr std::array<float, 5> kInterfaceScales { 0.75f, 0.9f, 1.0f, 1.25f, 1.5f };

// The gear button's menu: language, skin, interface size, tooltips, module layout,
// recording format, and the preset folder, recordings folder and about shortcuts.
// Skin and language choices only move the process-wide counters; the editor sees them
// at its next tick and rebuilds. What belongs to the editor is reached through closures.
class SettingsMenu
{
public:
    enum SettingsMenuId : int
    {
        showTooltipsId = 1,
        openUserPresetFolderId = 2,
        aboutId = 3,
        resetModuleLayoutId = 4,
        openRecordingsFolderId = 5,
        firstSizeId = 100,
        firstSkinId = 200,
        firstRecordFormatId = 300,
        firstLanguageId = 400
    };

    // `editor` is sized by the size items and gives the width the size ticks compare with.
    SettingsMenu (KestralumAudioProcessor& processor, juce::Component& editor);
    ~SettingsMenu();

    juce::PopupMenu buildMenu() const;

    // Opens the menu next to the settings button and returns at once.
    void show (juce::Component* settingsButton);

    // Acts on a chosen item; nothing when the menu's owner is gone or the id is unknown.
    static void handleSettingsMenuResult (juce::WeakReference<SettingsMenu> menu, std::array<float, 5> scales,
                                          int result);

    // The recording items exist only where a file player does (the standalone application).
    bool hasRecordingItems() const;

    void setInterfaceSize (float factor);
    static void setSkin (int index);

    std::function<bool()> areTooltipsOn;
    std::function<void()> onToggleTooltips;
    std::function<void()> onShowAbout;
    std::function<void()> onResetModuleLayout;
    std::function<juce::File()> getRecordingsFolder;
    // Optional; without it the processor's wrapper type decides.
    std::function<bool()> hasFilePlayer;
    // Whether a size fits where the editor is; a size that does not is shown disabled, so
    // the ticked size always matches the window. Every size fits when not set.
    std::function<bool (int width, int height)> sizeFits;
    // Sizes the editor for the size items; a plain resize when not set.
    std::function<void (int width, int height)> resizeEditor;
    // Shows a folder to the user; the desktop's file manager when not set.
    std::function<void (const juce::File&)> revealFolder;

private:
    KestralumAudioProcessor& processor;
    juce::Component& editor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsMenu)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenu)
};

} // namespace kestralum
