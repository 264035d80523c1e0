/*
 * Tests the header bar on its own, built over a processor outside any editor: preset stepping and
 * wrap-around, the modified mark, bypass, undo and redo, activity lamps, favourites, the preset
 * menu and its result handler, the save dialog and its failure paths, the closures toward the
 * editor, layout and skin snapshots. The fixture resets skin, language, the user preset folder and
 * favourites in both SetUp and TearDown, so each test starts at Init with factory presets only.
 * Buttons are found by their tooltip or name, and header->tick() is called before reading anything
 * the bar derives from processor state.
 */
#include "editor/HeaderBar.h"
#include "editor/PresetBrowser.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/ActivityLed.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/IconButton.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <set>

namespace kestralum
{
namespace
{

using namespace kestralum::test;

class HeaderBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureWindowManagerAtoms(); // the save dialog and the warning open windows
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        // Leftover user presets or favourites would change preset counts, menu contents and heart
        // states.
        clearUserPresetFolder();
        clearFavourites();
        processor = makeProcessorFor (false);
        header = std::make_unique<HeaderBar> (*processor);
        // 1392 by 60 is the size the editor gives the header, so the layout test's coordinates
        // match.
        header->setBounds (0, 0, 1392, 60);
    }

    void TearDown() override
    {
        // Any dialog a test left open is cancelled and its callback delivered before the header
        // and processor are destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages();
        header.reset();
        processor.reset();
        clearUserPresetFolder();
        clearFavourites();
        applySkin (0);
        setInterfaceLanguage ("en");
    }

    void clearFavourites()
    {
        // Toggling an existing favourite removes it, so the loop shrinks the list until it is
        // empty.
        while (settings->getFavourites().size() > 0)
            settings->toggleFavourite (settings->getFavourites()[0]);
    }

    IconButton& button (const juce::String& name)
    {
        auto* b = findDescendantAs<IconButton> (*header, name);
        // Throwing instead of returning null stops the test naming the missing button; gtest
        // reports an uncaught exception in a test body as a failure.
        if (b == nullptr)
            throw std::runtime_error (("no button " + name).toStdString());
        return *b;
    }

    // The preset name is a TextButton named Preset, apart from the icon buttons.
    juce::TextButton& nameButton() { return *findDescendantAs<juce::TextButton> (*header, "Preset"); }
    ActivityLed& lamp (const char* tooltip) { return *findDescendantAs<ActivityLed> (*header, tooltip); }
    PresetManager& presets() { return *processor->presetManager; }
    int numPresets() { return (int) presets().presets.size(); }

    // Types the name into the open save dialog and confirms it.
    void confirmSaveDialog (const juce::String& name)
    {
        // The dialog is found as the current alert window, so this serves both the save button and
        // showSavePresetDialog; exitModalState (1) confirms.
        auto* window = currentAlertWindow();
        ASSERT_NE (window, nullptr);
        window->getTextEditor ("name")->setText (name);
        window->exitModalState (1);
        pumpMessages();
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<KestralumAudioProcessor> processor;
    std::unique_ptr<HeaderBar> header;
};

//==============================================================================
TEST_F (HeaderBarTest, NavigationButtonsStepAndWrapThroughThePresetList)
{
    const int n = numPresets();
    // More than two presets are needed so index 2 exists and differs from both wrap positions.
    ASSERT_GT (n, 2);
    ASSERT_EQ (presets().currentIndex.load(), 0);

    clickButton (button ("Previous preset"));
    EXPECT_EQ (presets().currentIndex.load(), n - 1) << "previous from the first wraps to the last";

    clickButton (button ("Next preset"));
    EXPECT_EQ (presets().currentIndex.load(), 0) << "next from the last wraps to the first";

    clickButton (button ("Next preset"));
    clickButton (button ("Next preset"));
    EXPECT_EQ (presets().currentIndex.load(), 2);
    // The name button's text is read after a tick.
    header->tick();
    EXPECT_EQ (nameButton().getButtonText(), presets().presets[2].name);

    // The Init button returns to index 0 from anywhere in the list.
    clickButton (button ("Reset all parameters to the Init preset"));
    EXPECT_EQ (presets().currentIndex.load(), 0);

    // After a restore that matched no preset the index is -1: next starts from the first.
    presets().currentIndex.store (-1);
    // From -1 the step behaves as if from index 0 and lands on 1.
    clickButton (button ("Next preset"));
    EXPECT_EQ (presets().currentIndex.load(), 1);
}

TEST_F (HeaderBarTest, NameShowsTheModifiedMarkUntilAPresetIsLoaded)
{
    presets().loadPreset (3);
    header->tick();
    const auto name = presets().presets[3].name;
    EXPECT_EQ (nameButton().getButtonText(), name);
    EXPECT_EQ (nameButton().getTooltip(), "Browse presets");

    // A parameter change after a load adds two spaces and an asterisk and switches the tooltip.
    processor->parameters.getParameter ("pitchShift")->setValueNotifyingHost (0.8f);
    header->tick();
    EXPECT_EQ (nameButton().getButtonText(), name + "  *");
    EXPECT_EQ (nameButton().getTooltip(), "Preset modified - click to browse or save");

    // Loading another preset clears the mark.
    presets().loadPreset (4);
    header->tick();
    EXPECT_EQ (nameButton().getButtonText(), presets().presets[4].name);
    EXPECT_EQ (nameButton().getTooltip(), "Browse presets");
}

TEST_F (HeaderBarTest, BypassButtonDrivesTheParameterAndTurnsRed)
{
    auto& bypass = button ("Bypass: compare with the original sound");
    auto* parameter = processor->parameters.getParameter ("bypass");
    header->tick();
    // Off, the active colour is accent4; on, it turns danger red with a rewritten tooltip.
    EXPECT_EQ (bypass.getActiveColour(), Palette::accent4);

    clickButton (bypass);
    header->tick();
    EXPECT_GT (parameter->getValue(), 0.5f);
    EXPECT_EQ (bypass.getActiveColour(), Palette::danger);
    EXPECT_EQ (bypass.getTooltip(), "Bypass is on: nothing is processed. Click to turn the processing back on.");
    // The fixture starts at Init, and the name stays unmarked with bypass on.
    EXPECT_EQ (nameButton().getButtonText(), "Init") << "bypass does not mark the preset modified";

    // A host-side change reaches the toggle state, colour and tooltip on the next tick.
    parameter->setValueNotifyingHost (0.0f); // the host switches it back
    header->tick();
    EXPECT_FALSE (bypass.getToggleState());
    EXPECT_EQ (bypass.getActiveColour(), Palette::accent4);
    EXPECT_EQ (bypass.getTooltip(), "Bypass: compare with the original sound");
}

TEST_F (HeaderBarTest, UndoAndRedoFollowTheUndoManager)
{
    auto& undo = button ("Undo");
    auto& redo = button ("Redo");
    auto& undoManager = processor->undoManager;
    auto* shift = processor->parameters.getParameter ("pitchShift");

    // Clearing the history makes both buttons start disabled, whatever setup recorded.
    undoManager.clearUndoHistory();
    header->tick();
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // A preset load is one undoable step.
    const float before = shift->getValue();
    clickButton (button ("Next preset"));
    shift->setValueNotifyingHost (0.9f); // part of the same step, so undo must restore it too
    // The parameter tree reaches its undo manager from its own timer, which may have run
    // between the load and the change: wait until the tree holds the change too.
    const auto treeHoldsChange = [&] {
        const auto child = processor->parameters.state.getChildWithProperty ("id", "pitchShift");
        return std::abs ((float) child.getProperty ("value") - shift->convertFrom0to1 (0.9f)) < 1.0e-3f;
    };
    // Asserted, since the undo checks below mean nothing if the change never reached the tree.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return undoManager.canUndo() && treeHoldsChange(); }));
    header->tick();
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    clickButton (undo);
    EXPECT_NEAR (shift->getValue(), before, 1.0e-6f);
    header->tick();
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());

    clickButton (redo);
    EXPECT_NEAR (shift->getValue(), 0.9f, 1.0e-4f);
    header->tick();
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // Disabled buttons do nothing.
    undoManager.clearUndoHistory();
    header->tick();
    // With the history cleared the disabled undo button ignores the click and the value stays at
    // 0.9.
    clickButton (undo);
    EXPECT_NEAR (shift->getValue(), 0.9f, 1.0e-4f);
}

TEST_F (HeaderBarTest, LampsFollowMidiActivityAndPeaks)
{
    auto& midi = lamp ("MIDI input activity");
    auto& in = lamp ("Audio input activity");
    auto& out = lamp ("Audio output activity");
    auto& display = processor->displayState;

    header->tick();
    EXPECT_EQ (midi.getLevel(), 0.0f);

    // Bumping the counter counts as activity: the next tick lights the lamp fully and the one
    // after, with no new event, gives 0.82.
    display.midiActivity.fetch_add (1);
    header->tick();
    EXPECT_FLOAT_EQ (midi.getLevel(), 1.0f);
    header->tick();
    EXPECT_NEAR (midi.getLevel(), 0.82f, 1.0e-6f);

    // 60 more ticks without events must bring the level below 0.01.
    for (int i = 0; i < 60; ++i)
        header->tick();
    EXPECT_LT (midi.getLevel(), 0.01f) << "without events the lamp goes dark";

    struct Case
    {
        float peak, brightness;
    };
    // The cases fit a straight line in decibels from -60 dB to -12 dB: 0.001 is -60 dB and gives
    // 0, 0.01 is -40 dB and gives 20/48, 0.251189 is -12 dB and gives 1, and 0.5, about -6 dB,
    // stays at 1.
    for (const auto c : { Case { 0.0f, 0.0f }, Case { 0.001f, 0.0f }, Case { 0.01f, 20.0f / 48.0f },
                          Case { 0.251189f, 1.0f }, Case { 0.5f, 1.0f } })
        EXPECT_NEAR (HeaderBar::levelToBrightness (c.peak), c.brightness, 1.0e-3f) << c.peak;

    // Only input channel 1 is set, at -40 dB, so the input lamp sits near 20/48; output channel 0
    // at 0.5 lights its lamp fully.
    display.inputPeak[1].store (0.01f);
    display.outputPeak[0].store (0.5f);
    header->tick();
    EXPECT_NEAR (in.getLevel(), 20.0f / 48.0f, 0.011f) << "the louder channel lights the lamp";
    EXPECT_FLOAT_EQ (out.getLevel(), 1.0f);
}

TEST_F (HeaderBarTest, FavouriteButtonMarksTheCurrentPreset)
{
    auto& heart = button ("Add this preset to your favourites");
    presets().loadPreset (5);
    const auto name = presets().presets[5].name;
    header->tick();
    EXPECT_FALSE (heart.isActive());

    clickButton (heart);
    EXPECT_TRUE (settings->isFavourite (name));
    header->tick();
    EXPECT_TRUE (heart.isActive());

    // The heart follows the current preset, so loading preset 6 turns it off.
    presets().loadPreset (6);
    header->tick();
    EXPECT_FALSE (heart.isActive());
}

TEST_F (HeaderBarTest, FavouriteMarkedInAnotherProcessShowsWithinASecondOfTicks)
{
    auto& heart = button ("Add this preset to your favourites");
    presets().loadPreset (5);
    header->tick();
    ASSERT_FALSE (heart.isActive());

    // Another process with its own settings object writes the shared file.
    UiSettings otherProcess;
    otherProcess.toggleFavourite (presets().presets[5].name);

    // 30 ticks are all the header gets to notice the favourite written through the other settings
    // object.
    for (int t = 0; t < 30; ++t)
        header->tick();

    EXPECT_TRUE (heart.isActive());
}

TEST_F (HeaderBarTest, PresetMenuGroupsFactoryPresetsAndListsUserPresets)
{
    presets().loadPreset (10);
    const auto currentCategory = presets().presets[10].category;

    struct Entry
    {
        juce::String text;
        int id;
        bool enabled, ticked, header, separator;
        int subItems;
    };
    // Flattens only the top level of a menu, recording each item's flags and how many items its
    // submenu holds.
    const auto flatten = [] (const juce::PopupMenu& menu)
    {
        std::vector<Entry> entries;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            int subItems = 0;
            if (item.subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                    ++subItems;
            entries.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader,
                                 item.isSeparator, subItems });
        }
        return entries;
    };

    auto entries = flatten (header->buildPresetMenu());
    ASSERT_GE (entries.size(), 6u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "Factory");

    // Categories in order of first appearance, each with its count; the current one ticked.
    juce::StringArray expectedOrder;
    for (const auto& preset : presets().presets)
        if (preset.isFactory)
            expectedOrder.addIfNotAlreadyThere (preset.category);

    int total = 0;
    size_t i = 1;
    for (const auto& category : expectedOrder)
    {
        ASSERT_LT (i, entries.size());
        const auto& e = entries[i++];
        // Each label is the category name, two spaces and the submenu count in parentheses; only
        // the loaded preset's category is ticked.
        EXPECT_TRUE (e.text.startsWith (category + "  (")) << e.text;
        EXPECT_TRUE (e.text.endsWith ("(" + juce::String (e.subItems) + ")")) << e.text;
        EXPECT_EQ (e.ticked, category == currentCategory) << e.text;
        total += e.subItems;
    }
    // The submenu sizes add up to the number of factory presets.
    EXPECT_EQ (total, presets().numFactoryPresets);
    EXPECT_EQ (expectedOrder[0], "Init");
    EXPECT_EQ (expectedOrder[1], "Synth Voices");

    // After the categories come exactly five entries: the User header, the placeholder, a
    // separator, Save as and Rescan.
    ASSERT_EQ (entries.size(), i + 5);
    EXPECT_TRUE (entries[i].header);
    EXPECT_EQ (entries[i].text, "User");
    EXPECT_EQ (entries[i + 1].text, "(no user presets yet)");
    // The placeholder carries id -1 and is disabled, so it cannot be chosen.
    EXPECT_EQ (entries[i + 1].id, -1);
    EXPECT_FALSE (entries[i + 1].enabled);
    EXPECT_TRUE (entries[i + 2].separator);
    EXPECT_EQ (entries[i + 3].id, HeaderBar::saveAsId);
    EXPECT_EQ (entries[i + 4].id, HeaderBar::rescanId);

    // With user presets they are plain items whose id is the index + 1.
    ASSERT_TRUE (presets().saveUserPreset ("Bravo"));
    ASSERT_TRUE (presets().saveUserPreset ("alpha"));
    entries = flatten (header->buildPresetMenu());
    const auto userHeader = std::find_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.header && e.text == "User"; });
    ASSERT_NE (userHeader, entries.end());
    // Bravo was saved first yet alpha is listed first, so user presets are ordered ignoring case;
    // plain character order would put B (66) before a (97).
    EXPECT_EQ ((userHeader + 1)->text, "alpha");
    // alpha's id is numFactoryPresets + 1, so its index is numFactoryPresets, the first slot after
    // the factory presets.
    EXPECT_EQ ((userHeader + 1)->id, presets().numFactoryPresets + 1);
    EXPECT_TRUE ((userHeader + 1)->ticked) << "the preset just saved is current";
    EXPECT_EQ ((userHeader + 2)->text, "Bravo");
    EXPECT_TRUE ((userHeader + 3)->separator);
}

TEST_F (HeaderBarTest, PresetMenuResultsLoadSaveOrRescan)
{
    juce::Component::SafePointer<HeaderBar> safe (header.get());

    // Menu id 8 loads index 7, since ids are index + 1.
    HeaderBar::handlePresetMenuResult (safe, 8);
    EXPECT_EQ (presets().currentIndex.load(), 7);

    // 0, -1 and an id beyond the list load nothing and leave index 7 current.
    for (const int ignored : { 0, -1, 1000000 })
    {
        HeaderBar::handlePresetMenuResult (safe, ignored);
        EXPECT_EQ (presets().currentIndex.load(), 7) << ignored;
    }

    // A preset file that appeared on disk is picked up by the rescan item.
    ASSERT_TRUE (presets().saveUserPreset ("On Disk"));
    const auto file = presets().presets.back().file;
    // A copy beside the saved file is a preset on disk the manager has not loaded; the rescan adds
    // exactly that one.
    ASSERT_TRUE (file.copyFileTo (file.getSiblingFile ("Second.klpreset")));
    const int before = numPresets();
    HeaderBar::handlePresetMenuResult (safe, HeaderBar::rescanId);
    EXPECT_EQ (numPresets(), before + 1);

    HeaderBar::handlePresetMenuResult (safe, HeaderBar::saveAsId);
    // The save id opens the save dialog, cancelled at once so it does not block the next call.
    EXPECT_NE (currentAlertWindow(), nullptr);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages();

    // A result that arrives after the header bar closed does nothing.
    header.reset();
    // The SafePointer is null after the reset, so the handler returns without loading index 2.
    HeaderBar::handlePresetMenuResult (safe, 3);
    EXPECT_NE (presets().currentIndex.load(), 2);
}

TEST_F (HeaderBarTest, CommandIdsStayClearOfPresetIdsInLongLists)
{
    juce::Component::SafePointer<HeaderBar> safe (header.get());
    // Save as takes max(10000, numPresets) + 1 and Rescan the next id: 9999 gives 10001 and 10002,
    // 10001 gives 10002 and 10003, so neither meets the preset ids 1 to numPresets.
    const struct
    {
        int numPresets, saveAs, rescan;
    } cases[] { { 9999, 10001, 10002 }, { 10000, 10001, 10002 }, { 10001, 10002, 10003 }, { 20000, 20001, 20002 } };

    for (const auto& c : cases)
    {
        auto& list = presets().presets;
        // Pads the list with user presets up to the case's count; the cases ascend, so each builds
        // on the last.
        while ((int) list.size() < c.numPresets)
        {
            Preset extra;
            extra.name = "Take " + juce::String ((int) list.size());
            extra.isFactory = false;
            list.push_back (extra);
        }

        EXPECT_EQ (HeaderBar::saveAsMenuId (c.numPresets), c.saveAs);
        EXPECT_EQ (HeaderBar::rescanMenuId (c.numPresets), c.rescan);

        // Every item of the whole menu has its own id: one per preset and the two commands.
        std::set<int> ids;
        int items = 0;
        // Recurses into submenus and counts every leaf item with a non-zero id, which leaves
        // separators and headers out.
        std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& menu)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    collect (*item.subMenu);
                else if (item.itemID != 0)
                {
                    ++items;
                    ids.insert (item.itemID);
                }
            }
        };
        collect (header->buildPresetMenu());
        EXPECT_EQ (items, c.numPresets + 2) << c.numPresets;
        // As many distinct ids as items means no two items share an id.
        EXPECT_EQ ((int) ids.size(), items) << c.numPresets;
        EXPECT_EQ (ids.count (c.saveAs), 1u);
        EXPECT_EQ (ids.count (c.rescan), 1u);

        // The last preset loads; the save id opens the dialog and loads nothing.
        HeaderBar::handlePresetMenuResult (safe, c.numPresets, c.numPresets);
        EXPECT_EQ (presets().currentIndex.load(), c.numPresets - 1);
        HeaderBar::handlePresetMenuResult (safe, c.saveAs, c.numPresets);
        EXPECT_NE (currentAlertWindow(), nullptr);
        // Opening the dialog left the current index unchanged.
        EXPECT_EQ (presets().currentIndex.load(), c.numPresets - 1);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages();
    }
}

TEST_F (HeaderBarTest, SaveDialogCreatesTheUserPresetAndTheBrowserShowsIt)
{
    // The browser reads the same preset manager, so it should list what the header saves.
    PresetBrowser browser (presets());
    browser.setBounds (0, 0, 198, 616);

    presets().loadPreset (4);
    const auto factoryName = presets().presets[4].name;
    processor->parameters.getParameter ("pitchShift")->setValueNotifyingHost (0.75f);
    header->tick();
    EXPECT_TRUE (nameButton().getButtonText().endsWith ("  *"));

    clickButton (button ("Save the current settings as a user preset"));
    auto* window = currentAlertWindow();
    ASSERT_NE (window, nullptr);
    // For a factory preset the proposed name is its name followed by Copy.
    EXPECT_EQ (window->getTextEditorContents ("name"), factoryName + " Copy");

    // Surrounding blanks are trimmed: the file is My Voice.klpreset and the preset is named My
    // Voice.
    confirmSaveDialog ("  My Voice  ");
    EXPECT_EQ (currentAlertWindow(), nullptr);

    const auto file = PresetManager::getUserPresetFolder().getChildFile ("My Voice.klpreset");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (presets().getCurrentPresetName(), "My Voice");
    // User presets are indexed after the factory ones.
    EXPECT_GE (presets().currentIndex.load(), presets().numFactoryPresets);

    header->tick();
    EXPECT_EQ (nameButton().getButtonText(), "My Voice") << "saving clears the modified mark";

    // One browser tick picks up the save; the row directly under the User header must point at the
    // new current index.
    browser.tick();
    const auto& rows = browser.getRows();
    const auto userHeader = std::find_if (rows.begin(), rows.end(), [] (const PresetBrowser::Row& r) { return r.text == "User"; });
    ASSERT_NE (userHeader, rows.end());
    EXPECT_TRUE (userHeader->open) << "the saved preset's category opens";
    ASSERT_NE (userHeader + 1, rows.end());
    EXPECT_EQ ((userHeader + 1)->presetIndex, presets().currentIndex.load());

    // For a user preset the dialog proposes its name unchanged; Cancel saves nothing.
    header->showSavePresetDialog();
    window = currentAlertWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTextEditorContents ("name"), "My Voice");
    const int count = numPresets();
    window->getTextEditor ("name")->setText ("Not Saved");
    // exitModalState (0) cancels: the typed name is dropped and the preset count is unchanged.
    window->exitModalState (0);
    pumpMessages();
    EXPECT_EQ (numPresets(), count);
}

// The name field stops at the length a name keeps, so what is typed is what is saved: two
// long names that differ only past it would otherwise be one preset, one replacing the other.
TEST_F (HeaderBarTest, SaveDialogFieldHoldsNoMoreThanANameKeeps)
{
    const auto typed = juce::String ("Lead vocal verse two, bright, light tune, short plate, slap delay, take A");
    ASSERT_GT (typed.length(), 64);
    header->showSavePresetDialog();
    auto* window = currentAlertWindow();
    ASSERT_NE (window, nullptr);
    auto* field = window->getTextEditor ("name");
    // Selecting all first makes the inserted text replace the proposed name.
    field->selectAll();
    field->insertTextAtCaret (typed);
    EXPECT_EQ (field->getText(), typed.substring (0, 64));
    // Once 64 characters are held, further typing is refused rather than pushing text out.
    field->insertTextAtCaret ("more");
    EXPECT_EQ (field->getText(), typed.substring (0, 64));
    window->exitModalState (0);
    pumpMessages();
}

TEST_F (HeaderBarTest, FailedSaveWarnsWithTheFolderAndLateResultsAreIgnored)
{
    // A file where the folder should be makes every save fail.
    const auto folder = PresetManager::getUserPresetFolder();
    // The parent is created so that a plain text file can be written where the user preset folder
    // belongs.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    header->showSavePresetDialog();
    confirmSaveDialog ("Lost");
    auto* warning = currentAlertWindow();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Save Preset");
    // The warning's title is Save Preset and its description ends with the folder's full path on a
    // new line.
    EXPECT_EQ (warning->getDescription(), "Save Preset. The preset could not be saved to\n" + folder.getFullPathName());
    // A failed save leaves Init current.
    EXPECT_EQ (presets().getCurrentPresetName(), "Init");
    warning->exitModalState (0);
    pumpMessages();
    folder.deleteFile();

    // The editor closes while the dialog is open: confirming it afterwards saves nothing.
    header->showSavePresetDialog();
    auto* window = currentAlertWindow();
    ASSERT_NE (window, nullptr);
    window->getTextEditor ("name")->setText ("Orphan");
    // The header is destroyed while the dialog is still open; confirming afterwards must not write
    // Orphan.
    header.reset();
    window->exitModalState (1);
    pumpMessages();
    EXPECT_FALSE (folder.getChildFile ("Orphan.klpreset").exists());
}

// A name that holds nothing once blanks and the characters a file name cannot take are gone
// asks for a name and keeps the dialog open; the name typed next is saved.
TEST_F (HeaderBarTest, ABlankOrUnusableNameAsksForANameAndKeepsTheDialogOpen)
{
    header->showSavePresetDialog();
    // A SafePointer turns null if the dialog deletes itself, which is how the test sees whether it
    // closed.
    juce::Component::SafePointer<juce::AlertWindow> window (currentAlertWindow());
    ASSERT_NE (window, nullptr);
    const int count = numPresets();
    const auto pressReturn = [&]
    {
        // Called through a Component pointer, where keyPressed is public; pumping lets the
        // dialog's callback run.
        static_cast<juce::Component*> (window.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();
    };

    // Empty, blanks only, and names made only of characters a file name cannot take each leave
    // nothing usable.
    for (const auto* name : { "", "   ", "???", "/:*<>" })
    {
        SCOPED_TRACE (name);
        window->getTextEditor ("name")->setText (name);
        pressReturn();
        ASSERT_NE (window, nullptr) << "the dialog stays open";
        // The dialog itself is still the current alert window, with the prompt added to its
        // description.
        EXPECT_EQ (currentAlertWindow(), window.getComponent()) << "no warning covers it";
        EXPECT_TRUE (window->getDescription().contains (tr ("Type a name for the preset, with letters or digits.")))
            << window->getDescription();
        EXPECT_EQ (numPresets(), count);
    }

    window->getTextEditor ("name")->setText ("Second Try");
    pressReturn();
    // The SafePointer is now null: a usable name closes and deletes the dialog and saves one
    // preset.
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (currentAlertWindow(), nullptr);
    EXPECT_EQ (presets().getCurrentPresetName(), "Second Try");
    EXPECT_EQ (numPresets(), count + 1);
}

TEST_F (HeaderBarTest, ClosuresReachTheEditor)
{
    juce::Component* settingsAnchor = nullptr;
    int panelToggles = 0, guides = 0;

    // Unset closures leave their buttons inert.
    clickButton (button ("Settings"));
    clickButton (button ("Show or hide the preset panel"));
    clickButton (button ("User guide"));

    header->onSettingsClicked = [&] (juce::Component* anchor) { settingsAnchor = anchor; };
    header->onTogglePresetPanel = [&] { ++panelToggles; };
    header->onShowUserGuide = [&] { ++guides; };

    clickButton (button ("Settings"));
    clickButton (button ("Show or hide the preset panel"));
    clickButton (button ("User guide"));
    // The settings closure receives the Settings button itself as its anchor, and each click calls
    // its closure once.
    EXPECT_EQ (settingsAnchor, &button ("Settings"));
    EXPECT_EQ (panelToggles, 1);
    EXPECT_EQ (guides, 1);
}

TEST_F (HeaderBarTest, LayoutOnTheDesignCanvas)
{
    // Coordinates are relative to the 1392 by 60 bar.
    EXPECT_EQ (button ("Show or hide the preset panel").getBounds(), juce::Rectangle<int> (12, 12, 36, 36));
    EXPECT_EQ (button ("Bypass: compare with the original sound").getBounds(), juce::Rectangle<int> (1344, 12, 36, 36));
    EXPECT_EQ (button ("Previous preset").getBounds(), juce::Rectangle<int> (330, 12, 40, 36));

    // The preset group ends at the init button's gap: save slot, next, favourite, then the name.
    const auto init = button ("Reset all parameters to the Init preset").getBounds();
    const auto save = button ("Save the current settings as a user preset").getBounds();
    // Save takes a 40-pixel slot ending 8 pixels before the Init button, inset 5 on each side to
    // 30 by 30 at y 15.
    EXPECT_EQ (save, juce::Rectangle<int> (init.getX() - 8 - 40 + 5, 15, 30, 30));
    // Next ends 5 pixels before the save button.
    EXPECT_EQ (button ("Next preset").getRight(), save.getX() - 5);
    EXPECT_EQ (button ("Add this preset to your favourites").getBounds().getWidth(), 22);
    // The name button starts at 370, the right edge of Previous (330 + 40), and ends 4 pixels
    // before the 22-pixel heart.
    EXPECT_EQ (nameButton().getX(), 370);
    EXPECT_EQ (nameButton().getRight(), button ("Add this preset to your favourites").getX() - 4);

    // A narrow bar never gets negative sizes.
    header->setBounds (0, 0, 200, 20);
    for (auto* child : header->getChildren())
        EXPECT_GE (child->getWidth(), 0);
}

TEST_F (HeaderBarTest, SnapshotInEverySkin)
{
    // A modified favourite preset with live input, output and MIDI activity, so every indicator
    // shows in each skin.
    presets().loadPreset (12);
    processor->parameters.getParameter ("pitchShift")->setValueNotifyingHost (0.75f);
    settings->toggleFavourite (presets().presets[12].name);
    processor->displayState.inputPeak[0].store (0.05f);
    processor->displayState.outputPeak[0].store (0.3f);
    processor->displayState.midiActivity.fetch_add (1);

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // Declared before the bar, so it is destroyed after it; the bar is also detached from it
        // before the iteration ends.
        CustomLookAndFeel lookAndFeel;
        HeaderBar bar (*processor);
        bar.setLookAndFeel (&lookAndFeel);
        bar.setBounds (0, 0, 1392, 60);
        // Only skin 1 is captured with bypass on; the parameter is reset at the end of each
        // iteration so the next skin starts with bypass off.
        if (skin == 1)
            findDescendantAs<IconButton> (bar, "Bypass: compare with the original sound")->setToggleState (true, juce::sendNotificationSync);
        bar.tick();

        // Written at scale 1, so the image width equals the bar's 1392.
        const auto image = writeComponentSnapshot (bar, "header-skin-" + juce::String (skin), 1.0f);
        EXPECT_EQ (image.getWidth(), 1392);
        bar.setLookAndFeel (nullptr);
        processor->parameters.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    }
}

} // namespace
} // namespace kestralum
