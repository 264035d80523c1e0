/*
 * Checks the settings popup that SettingsMenu builds, and what happens when each of its ids is
 * chosen. Tests call buildMenu, turn the resulting juce::PopupMenu into MenuEntry trees with
 * flatten, and pass ids to the static handleSettingsMenuResult through choose, the same way a
 * popup's asynchronous result arrives. Submenu ids come in bands: 100 to 104 for interface sizes,
 * 200s for skins, 300s for recording formats and 400s for languages. The fixture shares one
 * UiSettings object and the global skin and language with the rest of the process, so it resets
 * them around every test. The last test opens real popup windows and saves a snapshot in each
 * skin.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/SettingsMenu.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{

using namespace kestralum::test;

// A plain copy of one popup item, so tests can compare menus with ordinary equality and indexing.
// sub holds the flattened submenu and is empty when the item has none.
struct MenuEntry
{
    juce::String text;
    int id;
    bool ticked, separator, header;
    std::vector<MenuEntry> sub;
    // Defaults to true, but flatten always sets it from the item.
    bool enabled = true;
};

// Walks the top level in order and recurses into each submenu, so entries[i] matches the i-th row,
// with the header and separators included.
std::vector<MenuEntry> flatten (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.itemID, item.isTicked, item.isSeparator, item.isSectionHeader,
                             item.subMenu != nullptr ? flatten (*item.subMenu) : std::vector<MenuEntry> {},
                             item.isEnabled });
    }
    return entries;
}

// Looks only one level down. It returns the ids of ticked items directly in a submenu, in menu
// order; an empty result means nothing is ticked.
std::vector<int> tickedIds (const MenuEntry& submenu)
{
    std::vector<int> ids;
    for (const auto& e : submenu.sub)
        if (e.ticked)
            ids.push_back (e.id);
    return ids;
}

class SettingsMenuTest : public ::testing::Test
{
protected:
    // Skin, language and record format live in shared settings that other tests also change. Each
    // is reset here, and skin and language are also applied globally, before a test builds a menu.
    void SetUp() override
    {
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        settings->setRecordFormat (0);
        applySkin (0);
        setInterfaceLanguage ("en");
        // 1296 x 810 is exactly 90 % of the 1440 x 900 base size, so the size submenu starts with
        // id 101 ticked.
        editor.setSize (1296, 810);
    }

    // Skin and language reach global state beyond the settings object, so they are restored after
    // every test.
    void TearDown() override
    {
        settings->setSkin (0);
        settings->setLanguage ("en");
        applySkin (0);
        setInterfaceLanguage ("en");
    }

    // The processor is held by the fixture rather than returned, so it outlives each menu made in
    // a test body. standalone decides whether the recording items appear.
    std::unique_ptr<SettingsMenu> makeMenu (bool standalone)
    {
        processor = makeProcessorFor (standalone);
        return std::make_unique<SettingsMenu> (*processor, editor);
    }

    void choose (SettingsMenu& menu, int id)
    {
        // A weak reference lets the handler notice that the menu is gone. kInterfaceScales
        // supplies the factors that ids 100 upward map to.
        SettingsMenu::handleSettingsMenuResult (juce::WeakReference<SettingsMenu> (&menu), kInterfaceScales, id);
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<KestralumAudioProcessor> processor;
    juce::Component editor;
};

//==============================================================================
TEST_F (SettingsMenuTest, PluginMenuHasNoRecordingItems)
{
    auto menu = makeMenu (false);
    const auto entries = flatten (menu->buildMenu());

    std::vector<juce::String> texts;
    for (const auto& e : entries)
        texts.push_back (e.separator ? juce::String ("---") : e.text);

    // Plug-in order: the version header, three submenus, two editor actions, a separator, then the
    // folder and About items, with no recording items.
    const std::vector<juce::String> expected { "KESTRALUM 1.1.0", "Language", "Skin", "Interface Size",
                                               "Show Tooltips", "Reset Module Layout", "---",
                                               "Open User Preset Folder", "About KESTRALUM" };
    EXPECT_EQ (texts, expected);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[5].id, SettingsMenu::resetModuleLayoutId);
    EXPECT_EQ (entries[7].id, SettingsMenu::openUserPresetFolderId);
    EXPECT_EQ (entries[8].id, SettingsMenu::aboutId);

    // Submenus: languages by their own names, the four skins, the five sizes.
    ASSERT_EQ (entries[1].sub.size(), 3u);
    EXPECT_EQ (entries[1].sub[0].text, "English");
    EXPECT_EQ (entries[1].sub[2].text, juce::String::fromUTF8 ("Espa\xc3\xb1ol"));
    EXPECT_EQ (entries[1].sub[2].id, 402);
    // Each submenu ticks the current setting: English is 400 and skin 0 is 200, both set in SetUp.
    EXPECT_EQ (tickedIds (entries[1]), std::vector<int> { 400 });

    ASSERT_EQ (entries[2].sub.size(), 4u);
    EXPECT_EQ (entries[2].sub[3].text, "Soprano - Pearl");
    EXPECT_EQ (tickedIds (entries[2]), std::vector<int> { 200 });

    ASSERT_EQ (entries[3].sub.size(), 5u);
    EXPECT_EQ (entries[3].sub[0].text, "75 %");
    EXPECT_EQ (entries[3].sub[4].text, "150 %");
    EXPECT_EQ (tickedIds (entries[3]), std::vector<int> { 101 }) << "1296 x 810 is 90 %";
}

TEST_F (SettingsMenuTest, StandaloneMenuAddsTheRecordingFormatAndFolder)
{
    // Set before the menu is built, so the format submenu shows id 302 ticked.
    settings->setRecordFormat (2);
    auto menu = makeMenu (true);
    const auto entries = flatten (menu->buildMenu());

    // Two more rows than the plug-in's nine: the format submenu at 6 and the recordings folder at
    // 7, which pushes the separator to 8.
    ASSERT_EQ (entries.size(), 11u);
    EXPECT_EQ (entries[6].text, "Recording Format");
    ASSERT_EQ (entries[6].sub.size(), 3u);
    EXPECT_EQ (entries[6].sub[0].text, "WAV (24 bit)");
    EXPECT_EQ (entries[6].sub[1].text, "FLAC");
    EXPECT_EQ (entries[6].sub[2].text, "OGG");
    EXPECT_EQ (tickedIds (entries[6]), std::vector<int> { 302 });
    EXPECT_EQ (entries[7].id, SettingsMenu::openRecordingsFolderId);
    EXPECT_TRUE (entries[8].separator);

    // 301 is the second format, stored as index 1.
    choose (*menu, 301);
    EXPECT_EQ (settings->getRecordFormat(), 1);

    // The editor's own answer wins over the wrapper type.
    menu->hasFilePlayer = [] { return false; };
    EXPECT_EQ (flatten (menu->buildMenu()).size(), 9u);
}

TEST_F (SettingsMenuTest, SizeItemsResizeTheEditorAndTickOnlyAnExactSize)
{
    auto menu = makeMenu (false);

    // Each size is 1440 x 900 times its scale. For example, 103 gives 1.25 x 1440 = 1800 by 1.25 x
    // 900 = 1125.
    const std::pair<int, juce::Rectangle<int>> cases[] { { 100, { 0, 0, 1080, 675 } },
                                                         { 102, { 0, 0, 1440, 900 } },
                                                         { 103, { 0, 0, 1800, 1125 } },
                                                         { 104, { 0, 0, 2160, 1350 } } };
    for (const auto& [id, size] : cases)
    {
        choose (*menu, id);
        EXPECT_EQ (editor.getLocalBounds(), size) << id;
        EXPECT_EQ (tickedIds (flatten (menu->buildMenu())[3]), std::vector<int> { id });
    }

    // A free resize ticks a size only within 1 % of it.
    editor.setSize (1300, 812);
    EXPECT_EQ (tickedIds (flatten (menu->buildMenu())[3]), std::vector<int> { 101 });
    // 1340 is about 3.4 % above 1296 and 7 % below 1440, near no size, so nothing is ticked.
    editor.setSize (1340, 838);
    EXPECT_TRUE (tickedIds (flatten (menu->buildMenu())[3]).empty());
}

// On the test's 1920 x 1200 screen 150 % does not fit: its entry is disabled, and every size
// that can be chosen lands exactly, so the ticked entry is the one chosen.
TEST_F (SettingsMenuTest, SizesThatDoNotFitAreDisabledAndTheTickMatchesTheWindow)
{
    // These bounds make only the last scale fail: 1.25 x 1440 = 1800 fits, while 1.5 x 1440 = 2160
    // does not.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    ASSERT_LT (area.getWidth(), 2160);
    ASSERT_GE (area.getWidth(), 1800);
    ASSERT_GE (area.getHeight(), 1125);

    // A real editor owns its own SettingsMenu, and its width is checked after each choice.
    auto editorProcessor = makeProcessorFor (false);
    KestralumAudioProcessorEditor realEditor (*editorProcessor);
    auto& menu = realEditor.getSettingsMenu();

    const auto sizes = flatten (menu.buildMenu())[3].sub;
    ASSERT_EQ (sizes.size(), kInterfaceScales.size());
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const auto& size = sizes[i];
        SCOPED_TRACE (size.text);
        // An entry should be enabled exactly when the rounded base size times its scale fits the
        // display's user area in both directions.
        const bool fits = juce::roundToInt (1440 * kInterfaceScales[i]) <= area.getWidth()
                          && juce::roundToInt (900 * kInterfaceScales[i]) <= area.getHeight();
        EXPECT_EQ (size.enabled, fits);
        if (! size.enabled)
            continue;

        // The editor must land on exactly the rounded width, which is why the ticked id must be
        // the one just chosen.
        SettingsMenu::handleSettingsMenuResult (juce::WeakReference<SettingsMenu> (&menu), kInterfaceScales, size.id);
        EXPECT_EQ (realEditor.getWidth(), juce::roundToInt (1440 * kInterfaceScales[i]));
        EXPECT_EQ (tickedIds (flatten (menu.buildMenu())[3]), std::vector<int> { size.id });
    }
}

TEST_F (SettingsMenuTest, SkinItemsStoreAndApplyTheSkin)
{
    auto menu = makeMenu (false);
    // Read first because the counter is process-wide and earlier tests may have advanced it.
    const int count = skinChangeCount();

    choose (*menu, 202);
    EXPECT_EQ (settings->getSkin(), 2);
    EXPECT_EQ (currentSkinIndex(), 2);
    EXPECT_EQ (skinChangeCount(), count + 1) << "the editor rebuilds at its next tick";
    // The palette switches with the skin, so the background must now equal skin 2's table entry.
    EXPECT_EQ (Palette::background, juce::Colour (kSkinTable[2][SkinSlot::background]));
    EXPECT_EQ (tickedIds (flatten (menu->buildMenu())[2]), std::vector<int> { 202 });

    // The active skin chosen again is still stored.
    settings->setSkin (0);
    choose (*menu, 202);
    EXPECT_EQ (settings->getSkin(), 2);
    EXPECT_EQ (currentSkinIndex(), 2);
}

TEST_F (SettingsMenuTest, LanguageItemsStoreAndSwitchTheLanguageOnce)
{
    auto menu = makeMenu (false);
    // A process-wide counter, so only its growth during this test is checked.
    const int count = interfaceLanguageChangeCount();

    choose (*menu, 402);
    EXPECT_EQ (settings->getLanguage(), "es");
    EXPECT_EQ (interfaceLanguageCode(), "es");
    EXPECT_EQ (interfaceLanguageChangeCount(), count + 1);

    const auto entries = flatten (menu->buildMenu());
    EXPECT_EQ (tickedIds (entries[1]), std::vector<int> { 402 });
    // tr now returns the Spanish word, and the menu's label must match it.
    EXPECT_EQ (entries[1].text, tr ("Language"));
    EXPECT_NE (entries[1].text, "Language") << "the menu speaks the new language";

    // Only the stored code changes here; the interface stays Spanish.
    settings->setLanguage ("ru");
    choose (*menu, 402);
    EXPECT_EQ (settings->getLanguage(), "es") << "stored again";
    // The choice is stored every time, but the interface switches only when the code differs from
    // the active one.
    EXPECT_EQ (interfaceLanguageChangeCount(), count + 1) << "but not rebuilt";

    choose (*menu, 400);
    EXPECT_EQ (interfaceLanguageCode(), "en");
    EXPECT_EQ (interfaceLanguageChangeCount(), count + 2);
}

TEST_F (SettingsMenuTest, EditorItemsCallTheirClosuresAndLateResultsAreIgnored)
{
    auto menu = makeMenu (true);
    // Local state that the closures act on, so each callback's effect is visible without an
    // editor.
    bool tooltips = true;
    int abouts = 0, layoutResets = 0;
    const auto recordings = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("kestralum-recordings-" + juce::String (juce::Random (7).nextInt()));

    // Without closures the editor's items do nothing.
    for (const int id : { 1, 3, 4, 5, 0, 99, 105, 204, 303, 403 })
        choose (*menu, id);
    // The ids tried above include ones outside every band (0, 99, 105, 204, 303, 403). Without
    // closures, none may change the skin or the size.
    EXPECT_EQ (settings->getSkin(), 0);
    EXPECT_EQ (editor.getWidth(), 1296);

    menu->areTooltipsOn = [&] { return tooltips; };
    menu->onToggleTooltips = [&] { tooltips = ! tooltips; };
    menu->onShowAbout = [&] { ++abouts; };
    menu->onResetModuleLayout = [&] { ++layoutResets; };
    menu->getRecordingsFolder = [&] { return recordings; };
    juce::Array<juce::File> revealed;
    menu->revealFolder = [&] (const juce::File& f) { revealed.add (f); }; // no file manager in tests

    // Row 4 is Show Tooltips; its tick follows areTooltipsOn.
    EXPECT_TRUE (flatten (menu->buildMenu())[4].ticked);
    choose (*menu, SettingsMenu::showTooltipsId);
    EXPECT_FALSE (tooltips);
    EXPECT_FALSE (flatten (menu->buildMenu())[4].ticked);

    choose (*menu, SettingsMenu::aboutId);
    choose (*menu, SettingsMenu::resetModuleLayoutId);
    EXPECT_EQ (abouts, 1);
    EXPECT_EQ (layoutResets, 1);

    // The folder items create the folder when it is missing.
    PresetManager::getUserPresetFolder().deleteRecursively();
    // The folder was just removed, so this checks that the item creates it before revealing it.
    choose (*menu, SettingsMenu::openUserPresetFolderId);
    EXPECT_TRUE (PresetManager::getUserPresetFolder().isDirectory());
    choose (*menu, SettingsMenu::openRecordingsFolderId);
    EXPECT_TRUE (recordings.isDirectory());
    // Each folder item reached revealFolder exactly once.
    EXPECT_EQ (revealed.size(), 2);
    recordings.deleteRecursively();

    // The editor closed while the menu was open.
    juce::WeakReference<SettingsMenu> weak (menu.get());
    // Destroying the menu clears the weak reference. The late results below must then change
    // neither the settings nor the size.
    menu.reset();
    SettingsMenu::handleSettingsMenuResult (weak, kInterfaceScales, 203);
    SettingsMenu::handleSettingsMenuResult (weak, kInterfaceScales, 100);
    EXPECT_EQ (settings->getSkin(), 0);
    EXPECT_EQ (editor.getWidth(), 1296);
    EXPECT_EQ (abouts, 1);
}

TEST_F (SettingsMenuTest, SnapshotInEverySkin)
{
    // The test stops here if the atoms are unavailable, because real popup windows are opened
    // below.
    ASSERT_TRUE (ensureWindowManagerAtoms());
    auto menu = makeMenu (true);
    menu->areTooltipsOn = [] { return true; };

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // A fresh look and feel on each pass, made after the skin is stored.
        CustomLookAndFeel lookAndFeel;
        auto popup = menu->buildMenu();
        popup.setLookAndFeel (&lookAndFeel);
        // Shown asynchronously, so its window appears only once messages are pumped.
        popup.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 200, 200, 30, 30 }));

        juce::Component* window = nullptr;
        // Finds the popup among the desktop's components by its name "menu" and its visibility.
        pumpMessagesUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu" && c->isVisible())
                    window = c;
            return window != nullptr;
        });
        ASSERT_NE (window, nullptr);

        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        // The snapshot sits 20 pixels in from each edge of a frame filled with the skin's
        // background, so the menu's edges show against it.
        juce::Image framed (juce::Image::ARGB, image.getWidth() + 40, image.getHeight() + 40, true);
        {
            juce::Graphics g (framed);
            g.fillAll (Palette::background);
            g.drawImageAt (image, 20, 20);
        }
        EXPECT_TRUE (writeSnapshotImage (framed, "settingsmenu-skin-" + juce::String (skin)));

        // dismissAllActiveMenus reports whether it closed anything. Pumping until it returns false
        // leaves no menu window, so the next skin's search cannot find this one.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesUntil ([&] { return juce::PopupMenu::dismissAllActiveMenus() == false; });
        pumpMessages();
    }
}

} // namespace
} // namespace kestralum
