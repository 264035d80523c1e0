/*
 * Tests of the preset browser's row list: grouping by category, search, the filter tabs, when
 * ticks rebuild, scrolling to the current preset, mouse clicks, button callbacks and snapshots in
 * each skin. The fixture resets the shared interface settings, the user preset folder and the
 * favourites, then builds a processor and a browser over its preset manager. Tests drive the
 * browser through rebuildRows, tick, setFilterTab, the search box and mouse-up events sent
 * straight to its list. They then read the rows back. In the helpers, a row whose presetIndex is
 * negative is a category header and any other row shows that preset.
 */
#include "editor/PresetBrowser.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/EditorTestSupport.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

namespace kestralum
{
namespace
{

using namespace kestralum::test;
using Row = PresetBrowser::Row;

// Each test starts from skin 0, English, no user presets and no favourites, because the settings
// object from getUiSettings outlives a single test.
class PresetBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        clearUserPresetFolder();
        clearFavourites();
        // The browser is built over this processor's preset manager, so the processor has to exist
        // first.
        processor = makeProcessorFor (false);
        browser = std::make_unique<PresetBrowser> (presets());
        // These bounds give the viewport the test below expects: 198 wide, starting at y 107, and
        // 616 - 149 = 467 tall.
        browser->setBounds (37, 106, 198, 616);
    }

    void TearDown() override
    {
        // The browser goes before the processor that owns the preset manager it was built over.
        browser.reset();
        processor.reset();
        clearUserPresetFolder();
        clearFavourites();
        applySkin (0);
        setInterfaceLanguage ("en");
    }

    // Toggling a name that is already a favourite removes it, so each pass shortens the list by
    // one until it is empty.
    void clearFavourites()
    {
        while (settings->getFavourites().size() > 0)
            settings->toggleFavourite (settings->getFavourites()[0]);
    }

    PresetManager& presets() { return *processor->presetManager; }
    const std::vector<Row>& rows() { return browser->getRows(); }

    // Header texts in list order, found by their negative presetIndex.
    std::vector<juce::String> headers()
    {
        std::vector<juce::String> names;
        for (const auto& row : rows())
            if (row.presetIndex < 0)
                names.push_back (row.text);
        return names;
    }

    // Preset indices in the order their rows appear, headers skipped.
    std::vector<int> presetRows()
    {
        std::vector<int> indices;
        for (const auto& row : rows())
            if (row.presetIndex >= 0)
                indices.push_back (row.presetIndex);
        return indices;
    }

    // Only header rows match, so a preset whose name equals a category name is never returned; -1
    // when no such header is listed.
    int rowOf (const juce::String& header)
    {
        for (int j = 0; j < (int) rows().size(); ++j)
            if (rows()[(size_t) j].presetIndex < 0 && rows()[(size_t) j].text == header)
                return j;
        return -1;
    }

    // The first row showing that preset, or -1 when it is hidden or filtered out.
    int rowOfPreset (int index)
    {
        for (int j = 0; j < (int) rows().size(); ++j)
            if (rows()[(size_t) j].presetIndex == index)
                return j;
        return -1;
    }

    // The text editor reports changes asynchronously, as typing does.
    void search (const juce::String& text)
    {
        // Passing true sends a change notification; pumpMessages lets the asynchronous callback
        // reach the browser before the test reads the rows.
        browser->getSearchBox().setText (text, true);
        pumpMessages();
    }

    // Only a mouse-up is sent, at y = row * rowHeight + 15, a point 15 px below the top of that
    // row; dragged marks the gesture as a drag.
    void click (int row, int x, bool dragged = false)
    {
        auto& list = browser->getList();
        list.mouseUp (makeMouseEvent (list, { x, row * PresetBrowser::rowHeight + 15 }, dragged));
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<KestralumAudioProcessor> processor;
    std::unique_ptr<PresetBrowser> browser;
};

//==============================================================================
TEST_F (PresetBrowserTest, GroupsByCategoryInTheFixedOrderWithOnlyTheCurrentOneOpen)
{
    // Counts presets per category, so the expected headers follow from the data rather than a
    // fixed list.
    std::map<juce::String, int> counts;
    for (const auto& preset : presets().presets)
        ++counts[preset.category];

    // Categories are kept in getCategoryNames order: Init and User need one preset for a header,
    // any other category needs three.
    std::vector<juce::String> expected;
    for (const auto& category : PresetManager::getCategoryNames())
        if (counts[category] >= ((category == "Init" || category == "User") ? 1 : 3))
            expected.push_back (category);

    EXPECT_EQ (headers(), expected);
    EXPECT_EQ (headers().front(), "Init");
    EXPECT_EQ (std::count (expected.begin(), expected.end(), juce::String ("User")), 0) << "no user presets yet";

    // Only Init is open: its header, its one preset, then closed headers.
    ASSERT_GE (rows().size(), 2u);
    // Row 0 is the open Init header and row 1 its single preset 0, so every row from index 2 on
    // must be a closed header.
    EXPECT_TRUE (rows()[0].open);
    EXPECT_EQ (rows()[0].count, counts["Init"]);
    EXPECT_EQ (presetRows(), std::vector<int> { 0 });
    for (size_t j = 2; j < rows().size(); ++j)
        EXPECT_FALSE (rows()[j].open) << rows()[j].text;

    // The list is as tall as its rows, at least the viewport, and 10 px narrower.
    auto& list = browser->getList();
    // The list is as tall as its rows but never shorter than the viewport, so a short list still
    // fills it.
    EXPECT_EQ (list.getWidth(), browser->getViewport().getWidth() - 10);
    EXPECT_EQ (list.getHeight(), juce::jmax (browser->getViewport().getHeight(),
                                             PresetBrowser::rowHeight * (int) rows().size()));
    EXPECT_EQ (browser->getViewport().getBounds(), juce::Rectangle<int> (0, 107, 198, 616 - 149));
}

TEST_F (PresetBrowserTest, SmallCategoriesGetNoHeaderAndTheUserHeaderAppearsWithOnePreset)
{
    // A category with two presets is listed only in the flat views.
    presets().presets[5].category = "Cinematic";
    presets().presets[6].category = "Cinematic";
    for (auto& preset : presets().presets)
        if (preset.category == "Cinematic" && &preset != &presets().presets[5] && &preset != &presets().presets[6])
            preset.category = "Elsewhere";
    browser->rebuildRows();
    EXPECT_EQ (rowOf ("Cinematic"), -1);

    // Saving makes the new preset current; the tick sees the change, adds the User header (one
    // preset is enough) and opens it.
    ASSERT_TRUE (presets().saveUserPreset ("Only One"));
    browser->tick();
    EXPECT_NE (rowOf ("User"), -1);
    EXPECT_EQ (headers().back(), "User");
    EXPECT_TRUE (rows()[(size_t) rowOf ("User")].open) << "the new current preset's category opens";
}

TEST_F (PresetBrowserTest, SearchListsMatchesFlatAndClearingRestoresTheGroups)
{
    // Remembered so clearing the search can be checked to restore the same grouped list.
    const auto groupedBefore = rows().size();
    search ("robot");

    std::vector<int> expected;
    for (int i = 0; i < (int) presets().presets.size(); ++i)
        if (presets().presets[(size_t) i].name.containsIgnoreCase ("robot"))
            expected.push_back (i);

    ASSERT_GE (expected.size(), 2u);
    EXPECT_EQ (presetRows(), expected);
    EXPECT_TRUE (headers().empty());
    for (const int i : presetRows())
        EXPECT_TRUE (presets().presets[(size_t) i].name.containsIgnoreCase ("Robot"));

    // Same result as the bare word, since leading and trailing blanks are trimmed.
    search ("  robot  ");
    EXPECT_EQ (presetRows(), expected) << "surrounding blanks are ignored";

    // A search that matches nothing leaves no rows at all, not even headers.
    search ("no preset is called this");
    EXPECT_TRUE (rows().empty());

    search ("");
    EXPECT_EQ (rows().size(), groupedBefore);
    EXPECT_EQ (rowOf ("Init"), 0);
}

TEST_F (PresetBrowserTest, FavouritesAndUserTabsFilterAndCombineWithSearch)
{
    // Tab 1 is Favorites, 2 is User and 0 is All; filtered tabs list presets flat, without
    // headers.
    browser->setFilterTab (1);
    EXPECT_TRUE (rows().empty()) << "no favourites yet";

    settings->toggleFavourite (presets().presets[9].name);
    settings->toggleFavourite (presets().presets[3].name);
    browser->setFilterTab (1);
    // Favourites were added as 9, then 3, yet the rows follow preset order.
    EXPECT_EQ (presetRows(), (std::vector<int> { 3, 9 })) << "in preset order";

    browser->setFilterTab (2);
    EXPECT_TRUE (rows().empty());

    ASSERT_TRUE (presets().saveUserPreset ("Robot Mine"));
    ASSERT_TRUE (presets().saveUserPreset ("Soft Mine"));
    browser->tick();
    // User presets are numbered after the factory ones, so the two saves sit at numFactoryPresets
    // and the next index.
    const int first = presets().numFactoryPresets;
    EXPECT_EQ (presetRows(), (std::vector<int> { first, first + 1 }));

    search ("ROBOT");
    EXPECT_EQ (presetRows(), std::vector<int> { first }) << "only user presets that match";

    browser->setFilterTab (0);
    EXPECT_GT (presetRows().size(), 2u) << "all presets that match, factory ones too";
}

TEST_F (PresetBrowserTest, TicksRebuildOnlyWhenTheCurrentPresetOrCountChanges)
{
    // Text set without notification shows only when something rebuilds.
    auto& repaints = RepaintCounter::attachTo (browser->getList());
    // Without a notification the browser does not see the text; unchanged ticks must neither apply
    // it nor repaint.
    browser->getSearchBox().setText ("robot", false);
    const auto grouped = rows().size();
    for (int i = 0; i < 5; ++i)
        browser->tick();
    EXPECT_EQ (rows().size(), grouped);
    EXPECT_FALSE (headers().empty());
    EXPECT_EQ (repaints.count, 0) << "an unchanged list is not repainted";

    // Loading changes the current preset, so the next tick rebuilds and the pending "robot" text
    // now filters the list flat.
    presets().loadPreset (7);
    browser->tick();
    EXPECT_TRUE (headers().empty()) << "a new current preset rebuilds";
    EXPECT_EQ (browser->getOpenCategories().count (presets().presets[7].category), 1u);

    // A closed category stays closed until the current preset changes again.
    search ({});
    const int header = rowOf (presets().presets[7].category);
    ASSERT_GE (header, 0);
    // The loaded preset's category was opened by the rebuild; clicking its header closes it, and a
    // plain tick must not reopen it.
    click (header, 20);
    EXPECT_FALSE (rows()[(size_t) header].open);
    browser->tick();
    EXPECT_FALSE (rows()[(size_t) header].open);

    // A changed count (a save or a rescan) rebuilds too, without closing anything.
    browser->getSearchBox().setText ("robot", false);
    // The save changes the preset count, which rebuilds under the "robot" filter; the saved preset
    // is current and comes last.
    ASSERT_TRUE (presets().saveUserPreset ("Robot Saved"));
    browser->tick();
    EXPECT_TRUE (headers().empty());
    EXPECT_EQ (presetRows().back(), presets().currentIndex.load());
}

TEST_F (PresetBrowserTest, TheCurrentRowShowsWholeWhenTheBrowserOpensAndAfterEveryLoad)
{
    // Shadows the fixture's helper of the same name so the lambdas below can capture it.
    const auto rowOfPreset = [this] (int index)
    {
        const auto found = std::find_if (rows().begin(), rows().end(), [index] (const Row& r) { return r.presetIndex == index; });
        return found == rows().end() ? -1 : (int) std::distance (rows().begin(), found);
    };
    // True when the row's whole height, from top to top + rowHeight, lies inside the viewport's
    // visible span.
    const auto rowShownWhole = [this, rowOfPreset] (int index)
    {
        const int row = rowOfPreset (index);
        const int top = row * PresetBrowser::rowHeight;
        const auto& view = browser->getViewport();
        return row >= 0 && top >= view.getViewPositionY()
               && top + PresetBrowser::rowHeight <= view.getViewPositionY() + view.getViewHeight();
    };

    // A host program change while the editor was closed: the new browser opens on a late preset.
    for (const int index : { presets().numFactoryPresets - 1, presets().numFactoryPresets / 2, 3 })
    {
        presets().loadPreset (index);
        // A fresh browser for each index, as when the editor reopens after a program change.
        browser = std::make_unique<PresetBrowser> (presets());
        browser->setBounds (37, 106, 198, 616);
        browser->tick();
        EXPECT_TRUE (rowShownWhole (index)) << index << " at " << browser->getViewport().getViewPositionY();
    }

    // Later loads from anywhere (the header's menu, its arrows, the host) bring the new row into view.
    const auto loads = { presets().numFactoryPresets - 1, 0, presets().numFactoryPresets / 2 + 1 };
    for (const int index : loads)
    {
        presets().loadPreset (index);
        browser->tick();
        EXPECT_TRUE (rowShownWhole (index)) << index << " at " << browser->getViewport().getViewPositionY();
    }
    presets().loadNextPreset();
    browser->tick();
    EXPECT_TRUE (rowShownWhole (presets().currentIndex.load()));

    // A new current row that already shows whole leaves the list where it is.
    const int position = browser->getViewport().getViewPositionY();
    const int current = rowOfPreset (presets().currentIndex.load());
    int neighbour = -1;
    for (const int row : { current - 1, current + 1 })
        if (row >= 0 && row < (int) rows().size() && rows()[(size_t) row].presetIndex >= 0
            && rowShownWhole (rows()[(size_t) row].presetIndex))
            neighbour = rows()[(size_t) row].presetIndex;
    ASSERT_GE (neighbour, 0);
    presets().loadPreset (neighbour);
    browser->tick();
    EXPECT_EQ (browser->getViewport().getViewPositionY(), position);
}

TEST_F (PresetBrowserTest, ClicksOpenCategoriesLoadPresetsAndToggleFavourites)
{
    // Vocal Tuning starts closed because the current preset is Init; a click on its header opens
    // it and its first preset follows directly.
    const int header = rowOf ("Vocal Tuning");
    ASSERT_GT (header, 0);
    click (header, 100);
    ASSERT_TRUE (rows()[(size_t) header].open);
    const int presetRow = header + 1;
    const int index = rows()[(size_t) presetRow].presetIndex;
    ASSERT_GE (index, 0);
    EXPECT_EQ (presets().presets[(size_t) index].category, "Vocal Tuning");

    const int width = browser->getList().getWidth();
    // Both width - 10 and width - 30 lie in the heart column; each click toggles the favourite
    // without loading the preset.
    click (presetRow, width - 10); // the heart column
    EXPECT_TRUE (settings->isFavourite (presets().presets[(size_t) index].name));
    EXPECT_EQ (presets().currentIndex.load(), 0) << "the heart does not load";
    click (presetRow, width - 30);
    EXPECT_FALSE (settings->isFavourite (presets().presets[(size_t) index].name));

    // A drag ending on a row is ignored; the plain click that follows loads it.
    click (presetRow, 50, true);
    EXPECT_EQ (presets().currentIndex.load(), 0) << "a drag does not load";

    click (presetRow, 50);
    EXPECT_EQ (presets().currentIndex.load(), index);

    // A click below the last row changes nothing.
    click ((int) rows().size() + 3, 50); // below the last row
    EXPECT_EQ (presets().currentIndex.load(), index);

    click (header, 100);
    EXPECT_FALSE (rows()[(size_t) header].open);
}

TEST_F (PresetBrowserTest, RowsPastAShrunkListAreIgnoredUntilTheNextTick)
{
    ASSERT_TRUE (presets().saveUserPreset ("Going"));
    ASSERT_TRUE (presets().saveUserPreset ("Gone"));
    browser->tick();
    browser->setFilterTab (2);
    ASSERT_EQ (rows().size(), 2u);

    // After the rescan the browser still holds two stale rows until its next tick; clicks on them
    // must neither load a preset nor add a favourite, and painting them must still work.
    clearUserPresetFolder();
    presets().rescanUserPresets();
    const int current = presets().currentIndex.load();

    auto& list = browser->getList();
    const auto image = list.createComponentSnapshot (list.getLocalBounds());
    EXPECT_TRUE (image.isValid());
    click (1, 50);
    click (1, list.getWidth() - 5);
    EXPECT_EQ (presets().currentIndex.load(), current);
    EXPECT_EQ (settings->getFavourites().size(), 0);

    browser->tick();
    EXPECT_TRUE (rows().empty());
}

TEST_F (PresetBrowserTest, TabsAndSaveButtonReportThroughTheirCallbacks)
{
    // Buttons are found by their English captions, which the fixture's language setting provides.
    auto* favouritesTab = findDescendantAs<juce::TextButton> (*browser, "Favorites");
    auto* allTab = findDescendantAs<juce::TextButton> (*browser, "All");
    auto* saveButton = findDescendantAs<juce::TextButton> (*browser, "+ Save as...");
    ASSERT_NE (favouritesTab, nullptr);
    ASSERT_NE (saveButton, nullptr);
    EXPECT_TRUE (allTab->getToggleState());

    clickButton (*favouritesTab);
    EXPECT_EQ (browser->getFilterTab(), 1);
    EXPECT_FALSE (allTab->getToggleState());

    browser->setFilterTab (2);
    EXPECT_TRUE (findDescendantAs<juce::TextButton> (*browser, "User")->getToggleState());
    EXPECT_FALSE (favouritesTab->getToggleState());

    // With no onSaveRequested set, the click has nothing to call; only the click after assigning
    // it is counted.
    clickButton (*saveButton); // nothing set yet
    int saves = 0;
    browser->onSaveRequested = [&] { ++saves; };
    clickButton (*saveButton);
    EXPECT_EQ (saves, 1);
}

TEST_F (PresetBrowserTest, SnapshotInEverySkin)
{
    ASSERT_TRUE (presets().saveUserPreset ("My Robot Voice"));
    presets().loadPreset (4);
    settings->toggleFavourite (presets().presets[4].name);
    settings->toggleFavourite (presets().presets[5].name);

    // Each skin gets its own look and feel and panel; skin 2 shows the Favorites tab, skin 3 a
    // search, and every skin a hovered fourth row.
    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        CustomLookAndFeel lookAndFeel;
        PresetBrowser panel (presets());
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (0, 0, 198, 616);
        if (skin == 2)
            panel.setFilterTab (1);
        if (skin == 3)
        {
            panel.getSearchBox().setText ("ro", true);
            pumpMessages();
        }
        panel.getList().mouseMove (makeMouseEvent (panel.getList(), { 40, 3 * PresetBrowser::rowHeight + 10 }));

        // Rendered at scale 2, so the 198 px panel gives an image 396 px wide.
        const auto image = writeComponentSnapshot (panel, "presetbrowser-skin-" + juce::String (skin), 2.0f);
        EXPECT_EQ (image.getWidth(), 396);
        panel.setLookAndFeel (nullptr);
    }
}

} // namespace
} // namespace kestralum
