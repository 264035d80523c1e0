/*
 * Builds the settings popup and acts on the picked item: language, skin, interface size, tooltips,
 * layout reset, recording format and folders, and an about entry. Each item id is either a fixed
 * constant or a base id plus an index into a table, and the result handler maps ids back through
 * the same ranges. Optional std::function hooks set by the owner replace default behaviour; when a
 * hook is empty, a default runs or nothing does. The menu is shown asynchronously, so the handler
 * finds this object again through a weak reference.
 */
#include "editor/SettingsMenu.h"

#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <cmath>

namespace kestralum
{

namespace
{
    // The size that 100 % stands for; a factor of 1.25 asks for 1800 × 1125.
    constexpr int designWidth = 1440;
    constexpr int designHeight = 900;
    // Indexed by the stored record format 0..2, matching the three ids built from
    // firstRecordFormatId.
    const char* const kRecordFormatNames[] { "WAV (24 bit)", "FLAC", "OGG" };

    void createAndReveal (const SettingsMenu& menu, const juce::File& folder)
    {
        // A default-constructed file, as from an unset folder, is ignored; the folder is created
        // first so one not yet made can still be shown.
        if (folder == juce::File())
            return;
        folder.createDirectory();
        if (menu.revealFolder)
            menu.revealFolder (folder);
        else
            folder.revealToUser();
    }
} // namespace

SettingsMenu::SettingsMenu (KestralumAudioProcessor& p, juce::Component& e) : processor (p), editor (e) {}

SettingsMenu::~SettingsMenu() = default;

bool SettingsMenu::hasRecordingItems() const
{
    // Recording items appear where the hook reports a file player; without the hook, only in the
    // standalone app.
    return hasFilePlayer ? hasFilePlayer() : processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

juce::PopupMenu SettingsMenu::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("KESTRALUM 1.1.0");

    juce::PopupMenu languages;
    for (int i = 0; i < (int) interfaceLanguages.size(); ++i)
    {
        const auto& language = interfaceLanguages[(size_t) i];
        // Ticks the language whose code matches the active one.
        languages.addItem (firstLanguageId + i, language.nativeName, true, language.code == interfaceLanguageCode());
    }
    menu.addSubMenu (tr ("Language"), languages);

    juce::PopupMenu skins;
    for (int i = 0; i < kNumSkins; ++i)
        skins.addItem (firstSkinId + i, kSkinNames[(size_t) i], true, i == currentSkinIndex());
    menu.addSubMenu (tr ("Skin"), skins);

    juce::PopupMenu sizes;
    // The current scale is read back from the editor width: at 1080 px the factor is 0.75, which
    // ticks the 75 % entry within the 0.01 tolerance.
    const float widthFactor = (float) editor.getWidth() / (float) designWidth;
    for (int i = 0; i < (int) kInterfaceScales.size(); ++i)
    {
        const float factor = kInterfaceScales[(size_t) i];
        // Sizes that the hook says do not fit are listed but disabled; with no hook every size is
        // enabled.
        const bool fits = ! sizeFits || sizeFits (juce::roundToInt (designWidth * factor), juce::roundToInt (designHeight * factor));
        sizes.addItem (firstSizeId + i, juce::String (juce::roundToInt (factor * 100.0f)) + " %", fits,
                       std::abs (widthFactor - factor) < 0.01f);
    }
    menu.addSubMenu (tr ("Interface Size"), sizes);

    // Ticked only when a hook exists and reports tooltips on.
    menu.addItem (showTooltipsId, tr ("Show Tooltips"), true, areTooltipsOn && areTooltipsOn());
    menu.addItem (resetModuleLayoutId, tr ("Reset Module Layout"));

    if (hasRecordingItems())
    {
        juce::PopupMenu formats;
        const int current = getUiSettings()->getRecordFormat();
        for (int i = 0; i < 3; ++i)
            formats.addItem (firstRecordFormatId + i, kRecordFormatNames[i], true, i == current);
        menu.addSubMenu (tr ("Recording Format"), formats);
        menu.addItem (openRecordingsFolderId, tr ("Open Recordings Folder"));
    }

    menu.addSeparator();
    menu.addItem (openUserPresetFolderId, tr ("Open User Preset Folder"));
    menu.addItem (aboutId, tr ("About KESTRALUM"));
    return menu;
}

void SettingsMenu::show (juce::Component* settingsButton)
{
    // The callback holds a weak reference and its own copy of the scales, so a result that arrives
    // after this menu is gone is dropped.
    showStyledMenu (buildMenu(), juce::PopupMenu::Options().withTargetComponent (settingsButton),
                    [menu = juce::WeakReference<SettingsMenu> (this), scales = kInterfaceScales] (int result)
                               { handleSettingsMenuResult (menu, scales, result); });
}

void SettingsMenu::handleSettingsMenuResult (juce::WeakReference<SettingsMenu> menuRef, std::array<float, 5> scales,
                                             int result)
{
    auto* menu = menuRef.get();
    if (menu == nullptr)
        return;

    // Each hook is optional; an empty one makes its item do nothing.
    const auto call = [] (const std::function<void()>& f)
    {
        if (f)
            f();
    };

    if (result == showTooltipsId)
        call (menu->onToggleTooltips);
    else if (result == openUserPresetFolderId)
        createAndReveal (*menu, PresetManager::getUserPresetFolder());
    else if (result == aboutId)
        call (menu->onShowAbout);
    else if (result == resetModuleLayoutId)
        call (menu->onResetModuleLayout);
    else if (result == openRecordingsFolderId)
    {
        if (menu->getRecordingsFolder)
            createAndReveal (*menu, menu->getRecordingsFolder());
    }
    else if (result >= firstSizeId && result < firstSizeId + (int) scales.size())
        menu->setInterfaceSize (scales[(size_t) (result - firstSizeId)]);
    else if (result >= firstSkinId && result < firstSkinId + kNumSkins)
        setSkin (result - firstSkinId);
    else if (result >= firstRecordFormatId && result < firstRecordFormatId + 3)
        getUiSettings()->setRecordFormat (result - firstRecordFormatId);
    else if (result >= firstLanguageId && result < firstLanguageId + (int) interfaceLanguages.size())
    {
        const auto code = interfaceLanguages[(size_t) (result - firstLanguageId)].code;
        getUiSettings()->setLanguage (code); // an empty code removes the stored choice
        // Stored first, then applied at once to the running interface.
        setInterfaceLanguage (code);
    }
}

void SettingsMenu::setInterfaceSize (float factor)
{
    const int width = juce::roundToInt (designWidth * factor);
    const int height = juce::roundToInt (designHeight * factor);

    // The hook lets the owner resize in its own way; otherwise the editor is sized directly.
    if (resizeEditor)
        resizeEditor (width, height);
    else
        editor.setSize (width, height);
}

void SettingsMenu::setSkin (int index)
{
    // Stored first so the choice persists, then applied.
    getUiSettings()->setSkin (index);
    applySkin (index);
}

} // namespace kestralum
