#pragma once

#include "ui/ActivityLed.h"
#include "ui/Animated.h"
#include "ui/ButtonBinding.h"
#include "ui/IconButton.h"
#include "ui/Logo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestralum
{

class KestralumAudioProcessor;
class PresetManager;
class UiSettings;

// The strip across the top of the editor: wordmark, preset name and navigation, init,
// undo and redo, activity lamps, and the settings, user guide and bypass buttons.
// The preset manager stays the source of truth; the bar only shows it at each tick.
class HeaderBar : public juce::Component,
                  public Animated
{
public:
    explicit HeaderBar (KestralumAudioProcessor& processor);
    ~HeaderBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    void showPresetMenu();
    void showSavePresetDialog();

    // The preset menu as it would open now; item i + 1 loads preset i.
    juce::PopupMenu buildPresetMenu() const;

    // The two commands' ids while the list holds at most 10,000 presets; a longer list
    // moves them past its last preset's id (see saveAsMenuId and rescanMenuId).
    enum PresetMenuId : int
    {
        noUserPresetsId = -1,
        saveAsId = 10001,
        rescanId = 10002
    };

    static int saveAsMenuId (int numPresets) noexcept;
    static int rescanMenuId (int numPresets) noexcept;

    // numPresets: the list's length when the menu was built; -1 takes the current length.
    static void handlePresetMenuResult (juce::Component::SafePointer<HeaderBar> header, int result,
                                        int numPresets = -1);

    // Completes the save dialog: saves under the typed name when the result is 1, and
    // warns (naming the folder) when that fails.
    static void saveUserPreset (juce::Component::SafePointer<HeaderBar> header,
                                juce::Component::SafePointer<juce::AlertWindow> window, int result);

    // The name the save dialog proposes for the current preset.
    juce::String proposedPresetName() const;

    // Lamp brightness for a peak: dark at -60 dBFS and below, full at -12 dBFS and above.
    static float levelToBrightness (float peak) noexcept;

    std::function<void (juce::Component*)> onSettingsClicked;
    std::function<void()> onTogglePresetPanel;
    std::function<void()> onShowUserGuide;

private:
    KestralumAudioProcessor& processor;
    PresetManager& presetManager;
    std::shared_ptr<UiSettings> uiSettings;

    Logo logo;
    IconButton presetPanelButton { IconButton::presetPanel, "Show or hide the preset panel", false };
    IconButton previousButton { IconButton::previous, "Previous preset", true };
    IconButton nextButton { IconButton::next, "Next preset", true };
    IconButton favouriteButton { IconButton::favourite, "Add this preset to your favourites", true };
    IconButton saveButton { IconButton::save, "Save the current settings as a user preset", false };
    IconButton initButton { IconButton::reset, "Reset all parameters to the Init preset", false };
    IconButton undoButton { IconButton::undo, "Undo", false };
    IconButton redoButton { IconButton::redo, "Redo", false };
    IconButton settingsButton { IconButton::settings, "Settings", false };
    IconButton userGuideButton { IconButton::userGuide, "User guide", false };
    IconButton bypassButton { IconButton::bypass, "Bypass: compare with the original sound", false };
    std::unique_ptr<ButtonBinding> bypassAttachment;
    juce::TextButton presetNameButton;
    ActivityLed midiLed, inLed, outLed;

    int lastMidiActivity = 0;
    float midiLevel = 0.0f;
    juce::String lastShownName;
    bool lastShownDirty = false;
    juce::String favouriteShownFor;
    juce::uint32 favouritesSeen = 0;
    int favouriteCheckCountdown = 0;
    bool bypassShown = false;
    bool bypassStyled = false;

    // The 40-wide slot of the save button, the right end of the preset capsule.
    juce::Rectangle<int> saveSlot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

} // namespace kestralum
