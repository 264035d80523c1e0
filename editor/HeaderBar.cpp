/*
 * Runs the editor's top strip: preset browsing and saving, favourites, undo and redo, bypass, the
 * settings and guide buttons, and three activity lamps. The constructor wires each button to the
 * processor, to its preset manager or to callbacks the owner sets. tick() pulls state from these
 * on each call and updates a control only when the value it shows has changed. The preset menu and
 * the save dialog finish asynchronously, so their results go to static handlers that take
 * SafePointers and do nothing once the header is gone.
 */
#include "editor/HeaderBar.h"

#include "editor/DialogAnchor.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "presets/PresetName.h"
#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestralum
{

namespace
{
    // This factor applies on each tick that brings no new MIDI activity; after ten quiet ticks the
    // lamp is at 0.82^10, about 0.14.
    constexpr float midiLampDecay = 0.82f;
    constexpr int favouriteCheckTicks = 30;
    const juce::String modifiedMark { "  *" };
} // namespace

HeaderBar::HeaderBar (KestralumAudioProcessor& p)
    : processor (p),
      presetManager (*p.presetManager),
      uiSettings (getUiSettings()),
      midiLed ("MIDI", Palette::accent2),
      inLed ("IN", Palette::accent3),
      outLed ("OUT", Palette::accent4)
{
    for (auto* child : std::initializer_list<juce::Component*> {
             &presetPanelButton, &logo, &previousButton, &nextButton, &favouriteButton, &saveButton, &initButton,
             &undoButton, &redoButton, &settingsButton, &userGuideButton, &bypassButton, &presetNameButton,
             &midiLed, &inLed, &outLed })
        addAndMakeVisible (child);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setActive (true);
    // The button is bound only when the processor has a "bypass" parameter; otherwise clicking
    // only flips the button's own state.
    if (auto* bypass = processor.parameters.getParameter ("bypass"))
        bypassAttachment = std::make_unique<ButtonBinding> (*bypass, bypassButton, processor.parameters.undoManager);

    presetPanelButton.onClick = [this]
    {
        if (onTogglePresetPanel)
            onTogglePresetPanel();
    };
    previousButton.onClick = [this] { presetManager.loadPreviousPreset(); };
    nextButton.onClick = [this] { presetManager.loadNextPreset(); };
    initButton.onClick = [this] { presetManager.loadInitPreset(); };
    favouriteButton.onClick = [this]
    {
        // The name is copied under the manager's lock, as every read of currentName here is, and
        // is toggled as a favourite outside the lock.
        juce::String name;
        {
            const juce::ScopedLock sl (presetManager.lock);
            name = presetManager.currentName;
        }
        uiSettings->toggleFavourite (name);
    };
    saveButton.onClick = [this] { showSavePresetDialog(); };
    presetNameButton.onClick = [this] { showPresetMenu(); };
    undoButton.onClick = [this] { processor.undoManager.undo(); };
    redoButton.onClick = [this] { processor.undoManager.redo(); };
    settingsButton.onClick = [this]
    {
        if (onSettingsClicked)
            onSettingsClicked (&settingsButton);
    };
    userGuideButton.onClick = [this]
    {
        if (onShowUserGuide)
            onShowUserGuide();
    };

    setAccentColour (presetNameButton, Palette::accent);
    presetNameButton.setTooltip (tr ("Browse presets"));
    presetNameButton.setTitle ("Preset");
    presetNameButton.getProperties().set ("flat", true);

    midiLed.setTooltip (tr ("MIDI input activity"));
    inLed.setTooltip (tr ("Audio input activity"));
    outLed.setTooltip (tr ("Audio output activity"));

    // Ticks once now, so the name, favourite, bypass and undo states are right before any later
    // tick.
    tick();
}

HeaderBar::~HeaderBar()
{
    // The destructor body runs before any member is destroyed, so the binding is gone while the
    // button it drives still exists.
    bypassAttachment.reset();
}

//==============================================================================
float HeaderBar::levelToBrightness (float peak) noexcept
{
    // -60 dB or less is dark and -12 dB or more is full. Example: a peak of 0.1 is -20 dB, giving
    // 40 / 48 ≈ 0.83. Peaks at or below 1e-6 count as -120 dB.
    const float db = peak > 1.0e-6f ? 20.0f * std::log10 (peak) : -120.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 48.0f);
}

void HeaderBar::tick()
{
    juce::String name;
    {
        const juce::ScopedLock sl (presetManager.lock);
        name = presetManager.currentName;
    }
    const bool dirty = presetManager.dirty.load();

    // The button text and tooltip are set only when the name or the modified flag differs from
    // what was last shown.
    if (name != lastShownName || dirty != lastShownDirty)
    {
        lastShownName = name;
        lastShownDirty = dirty;
        presetNameButton.setButtonText (dirty ? name + modifiedMark : name);
        presetNameButton.setTooltip (dirty ? tr ("Preset modified - click to browse or save") : tr ("Browse presets"));
    }

    // Favourites change here through the shared settings at once; another process's change
    // is looked for about once a second, so the file is not checked on every tick.
    if (--favouriteCheckCountdown <= 0)
    {
        favouriteCheckCountdown = favouriteCheckTicks;
        uiSettings->refresh();
    }

    // The favourite star is recomputed when the preset changes or when the settings' change count
    // moves, whether the change came from a click here or from the refresh above.
    if (name != favouriteShownFor || uiSettings->getChangeCount() != favouritesSeen)
    {
        const bool favourite = uiSettings->getFavourites().contains (name, false);
        favouriteShownFor = name;
        favouritesSeen = uiSettings->getChangeCount();
        favouriteButton.setActive (favourite);
    }

    const bool bypassOn = bypassButton.getToggleState();

    // bypassStyled makes the first tick style the button even when its state already equals
    // bypassShown's starting value.
    if (bypassOn != bypassShown || ! bypassStyled)
    {
        bypassShown = bypassOn;
        bypassStyled = true;
        bypassButton.setActiveColour (bypassOn ? Palette::danger : Palette::accent4);
        bypassButton.setTooltip (bypassOn ? tr ("Bypass is on: nothing is processed. Click to turn the processing back on.")
                                          : tr ("Bypass: compare with the original sound"));
    }

    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());

    auto& display = processor.displayState;
    const int midiActivity = display.midiActivity.load();
    // A changed activity counter relights the lamp fully; otherwise the lamp fades by
    // midiLampDecay.
    if (midiActivity != lastMidiActivity)
    {
        lastMidiActivity = midiActivity;
        midiLevel = 1.0f;
    }
    else
    {
        midiLevel *= midiLampDecay;
    }
    midiLed.setLevel (midiLevel);

    inLed.setLevel (levelToBrightness (juce::jmax (display.inputPeak[0].load(), display.inputPeak[1].load())));
    outLed.setLevel (levelToBrightness (juce::jmax (display.outputPeak[0].load(), display.outputPeak[1].load())));
}

//==============================================================================
juce::PopupMenu HeaderBar::buildPresetMenu() const
{
    // The factory submenu being built: its items, a count for its title, and whether it holds the
    // loaded preset, so that the parent item shows a tick.
    struct Category
    {
        juce::String name;
        juce::PopupMenu menu;
        int count = 0;
        bool holdsCurrent = false;
    };

    std::vector<Category> categories;
    std::vector<int> userIndices;
    const int current = presetManager.currentIndex.load();
    const auto& presets = presetManager.presets;

    // Factory presets are grouped by category in the order each category first appears. User
    // presets are only noted by index here and are listed flat after the factory presets.
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& preset = presets[(size_t) i];

        if (! preset.isFactory)
        {
            userIndices.push_back (i);
            continue;
        }

        const auto categoryName = preset.category.isEmpty() ? juce::String ("Other") : preset.category;
        auto found = std::find_if (categories.begin(), categories.end(),
                                   [&categoryName] (const Category& c) { return c.name == categoryName; });
        if (found == categories.end())
            found = categories.insert (categories.end(), Category { categoryName, {}, 0, false });

        // Menu ids are the index plus 1, because a result of 0 means the menu was dismissed.
        found->menu.addItem (i + 1, preset.name, true, i == current);
        ++found->count;
        found->holdsCurrent = found->holdsCurrent || i == current;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (tr ("Factory"));
    for (auto& category : categories)
        menu.addSubMenu (tr (category.name) + "  (" + juce::String (category.count) + ")", category.menu, true,
                         nullptr, category.holdsCurrent);

    menu.addSectionHeader (tr ("User"));
    for (const int i : userIndices)
        menu.addItem (i + 1, presets[(size_t) i].name, true, i == current);
    if (userIndices.empty())
        menu.addItem (noUserPresetsId, tr ("(no user presets yet)"), false);

    menu.addSeparator();
    // The command ids depend on the preset count, so the result handler must get the same count
    // that built this menu.
    menu.addItem (saveAsMenuId ((int) presets.size()), tr ("Save Preset As..."));
    menu.addItem (rescanMenuId ((int) presets.size()), tr ("Rescan User Presets"));
    return menu;
}

void HeaderBar::showPresetMenu()
{
    // The preset count is captured at the moment the menu is built, so the commands are decoded
    // with the ids this menu used.
    showStyledMenu (buildPresetMenu(),
                    juce::PopupMenu::Options()
                        .withTargetComponent (&presetNameButton)
                        .withMinimumWidth (presetNameButton.getWidth()),
                    [safe = juce::Component::SafePointer<HeaderBar> (this),
                     numPresets = (int) presetManager.presets.size()] (int result)
                    { handlePresetMenuResult (safe, result, numPresets); });
}

// Example: with 50 presets and saveAsId at most 51, Save As is 51 and Rescan is 52. With fewer
// presets, Save As stays at saveAsId.
int HeaderBar::saveAsMenuId (int numPresets) noexcept
{
    // Preset i has the id i + 1; the commands come after the last one.
    return std::max (numPresets, saveAsId - 1) + 1;
}

int HeaderBar::rescanMenuId (int numPresets) noexcept { return saveAsMenuId (numPresets) + 1; }

void HeaderBar::handlePresetMenuResult (juce::Component::SafePointer<HeaderBar> header, int result, int numPresets)
{
    // A destroyed header or a dismissed menu (result 0) stops here.
    if (header == nullptr || result <= 0)
        return;

    // A negative count stands for an unknown one, so the current list size is used.
    if (numPresets < 0)
        numPresets = (int) header->presetManager.presets.size();

    // Commands are checked before presets; any other id above numPresets does nothing.
    if (result == saveAsMenuId (numPresets))
        header->showSavePresetDialog();
    else if (result == rescanMenuId (numPresets))
        header->presetManager.rescanUserPresets();
    else if (result <= numPresets)
        header->presetManager.loadPreset (result - 1);
}

//==============================================================================
juce::String HeaderBar::proposedPresetName() const
{
    juce::String name;
    {
        const juce::ScopedLock sl (presetManager.lock);
        name = presetManager.currentName;
    }

    const int index = presetManager.currentIndex.load();
    // While a factory preset is loaded, the proposed name is its name followed by a translated
    // "Copy", so "Bright Lead" becomes "Bright Lead Copy".
    if (index >= 0 && index < presetManager.numFactoryPresets)
        name << " " << tr ("Copy");

    return name;
}

void HeaderBar::showSavePresetDialog()
{
    auto* window = new juce::AlertWindow (tr ("Save Preset"), tr ("Name for the new user preset:"),
                                          juce::MessageBoxIconType::NoIcon, dialogAnchorFor (*this));
    auto windowStyle = styleWindow (*window);
    window->setMessage (tr ("Name for the new user preset:"));
    // The field holds no more than a name keeps, so the name typed is the name saved: two names
    // that differ only past that would be one preset.
    window->addTextEditor ("name", proposedPresetName().substring (0, PresetName::maxLength));
    if (auto* field = window->getTextEditor ("name"))
        field->setInputRestrictions (PresetName::maxLength);
    // Command id 1 marks Save. The loop below finds the Save button by this id, and saveUserPreset
    // acts only on result 1.
    window->addButton (tr ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // A name that leaves nothing to save under asks for another and keeps the dialog open.
    for (auto* child : window->getChildren())
        if (auto* save = dynamic_cast<juce::TextButton*> (child); save != nullptr && save->getCommandID() == 1)
            save->onClick = [safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window)]
            {
                auto* dialog = safeWindow.getComponent();
                if (dialog == nullptr)
                    return;
                if (PresetManager::isUsablePresetName (dialog->getTextEditorContents ("name")))
                {
                    // Closing with 1 passes the typed name to saveUserPreset through the modal
                    // callback.
                    dialog->exitModalState (1);
                    return;
                }
                // The field is focused and its text selected, so the next keystrokes replace the
                // rejected name.
                dialog->setMessage (tr ("Type a name for the preset, with letters or digits."));
                if (auto* field = dialog->getTextEditor ("name"))
                {
                    field->grabKeyboardFocus();
                    field->selectAll();
                }
            };

    // The callback holds SafePointers to both the header and the dialog, so it reads the name only
    // while both still exist.
    enterStyledModalState (*window, std::move (windowStyle),
                           [safe = juce::Component::SafePointer<HeaderBar> (this),
                            safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window)] (int result)
                           { saveUserPreset (safe, safeWindow, result); });
}

void HeaderBar::saveUserPreset (juce::Component::SafePointer<HeaderBar> header,
                                juce::Component::SafePointer<juce::AlertWindow> window, int result)
{
    if (header == nullptr || window == nullptr || result != 1)
        return;

    // A failed save shows the user preset folder's path, centred on the editor like the dialog.
    if (! header->presetManager.saveUserPreset (window->getTextEditorContents ("name")))
        showStyledMessageBox (juce::MessageBoxIconType::WarningIcon, tr ("Save Preset"),
                              tr ("The preset could not be saved to") + "\n"
                                  + PresetManager::getUserPresetFolder().getFullPathName(),
                              dialogAnchorFor (*header));
}

//==============================================================================
void HeaderBar::resized()
{
    const int h = getHeight();
    // Slots are taken from both ends of a strip inset by 12 pixels, and the preset name button
    // gets whatever width is left in the middle.
    auto area = getLocalBounds().reduced (12);

    presetPanelButton.setBounds (area.removeFromLeft (36));
    area.removeFromLeft (14);
    const auto logoSlot = area.removeFromLeft (252);
    // The logo ignores the inset strip's height and spans from y 6 down to 6 pixels above the
    // bottom.
    logo.setBounds (logoSlot.getX(), 6, logoSlot.getWidth(), juce::jmax (h - 12, 0));
    area.removeFromLeft (16);

    bypassButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (8);
    userGuideButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (8);
    settingsButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (16);
    outLed.setBounds (area.removeFromRight (46));
    inLed.setBounds (area.removeFromRight (36));
    midiLed.setBounds (area.removeFromRight (50));
    area.removeFromRight (12);
    redoButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (8);
    undoButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (8);
    initButton.setBounds (area.removeFromRight (36));
    area.removeFromRight (8);

    previousButton.setBounds (area.removeFromLeft (40));
    // saveSlot keeps the unreduced cell, so paint() ends the capsule at the cell's outer edge
    // rather than at the smaller button.
    saveSlot = area.removeFromRight (40);
    saveButton.setBounds (saveSlot.reduced (5, 3));
    nextButton.setBounds (area.removeFromRight (36));
    favouriteButton.setBounds (area.removeFromRight (30).reduced (4, 6));
    presetNameButton.setBounds (area);
}

void HeaderBar::paint (juce::Graphics& g)
{
    // The capsule spans from the previous button to the save slot. It is inset by half a pixel so
    // the one-pixel outline falls on whole pixels, and its corner radius is half its height so
    // both ends are round.
    const auto group = previousButton.getBounds().getUnion (presetNameButton.getBounds()).getUnion (saveSlot).toFloat();
    const juce::Rectangle<float> capsule { group.getX() + 0.5f, group.getY() + 0.5f,
                                           juce::jmax (group.getWidth() - 1.0f, 0.0f),
                                           juce::jmax (group.getHeight() - 1.0f, 0.0f) };
    const float corner = capsule.getHeight() * 0.5f;

    g.setColour (Palette::frameFill);
    g.fillRoundedRectangle (capsule, corner);
    g.setColour (Palette::frameLine);
    g.drawRoundedRectangle (capsule, corner, 1.0f);
}

} // namespace kestralum
