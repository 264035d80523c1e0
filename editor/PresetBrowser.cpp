/*
 * Builds the preset panel: a search box, three radio tabs and a scrolling list whose rows come
 * from the preset manager's list, the search text, the active tab and the set of open categories.
 * rebuildRows turns that state into a flat vector of header and preset rows, each rowHeight tall.
 * The nested List paints and hit-tests those rows by dividing a y position by rowHeight. tick
 * polls the current index and preset count, opens the current preset's category and marks it for
 * scrolling into view. Clicks, typing, tab changes and resizing all end in rebuildRows.
 */
#include "editor/PresetBrowser.h"

#include "presets/PresetManager.h"
#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"
#include "ui/UiSettings.h"

#include <algorithm>
#include <iterator>

namespace kestralum
{

namespace
{
    // Width of the strip at a preset row's right end that toggles the favourite: with a 300 px
    // list, clicks at x 270 and beyond hit it.
    constexpr int heartColumnWidth = 30;

    // Maps unit coordinates onto the box, so the heart scales with it; the tip sits at (0.5, 0.95)
    // and the notch at (0.5, 0.26), and control points outside 0..1 give the two lobes their
    // width.
    juce::Path makeHeart (juce::Rectangle<float> box)
    {
        const auto at = [box] (float u, float v) { return juce::Point<float> (box.getX() + u * box.getWidth(),
                                                                              box.getY() + v * box.getHeight()); };
        juce::Path heart;
        heart.startNewSubPath (at (0.5f, 0.95f));
        heart.cubicTo (at (-0.25f, 0.42f), at (0.1f, -0.1f), at (0.5f, 0.26f));
        heart.cubicTo (at (0.9f, -0.1f), at (1.25f, 0.42f), at (0.5f, 0.95f));
        heart.closeSubPath();
        return heart;
    }

    // Draws a 7 px chevron around (cx, cy): pointing down when open, pointing right when closed.
    void strokeChevron (juce::Graphics& g, float cx, float cy, bool open)
    {
        juce::Path chevron;
        if (open)
        {
            chevron.startNewSubPath (cx - 3.5f, cy - 1.5f);
            chevron.lineTo (cx, cy + 2.0f);
            chevron.lineTo (cx + 3.5f, cy - 1.5f);
        }
        else
        {
            chevron.startNewSubPath (cx - 1.5f, cy - 3.5f);
            chevron.lineTo (cx + 2.0f, cy);
            chevron.lineTo (cx - 1.5f, cy + 3.5f);
        }
        g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Framed rectangle inset by half a pixel, so the 1 px outline sits on whole pixels.
    void paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds, float corner, bool pill)
    {
        // jmax keeps the size at zero rather than negative when the bounds are under 1 px.
        const juce::Rectangle<float> r { bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                         juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                                         juce::jmax (bounds.getHeight() - 1.0f, 0.0f) };
        // A pill rounds with half its height, so its ends are semicircles: bounds 30 px tall give
        // a 29 px rectangle and a 14.5 px corner.
        const float c = pill ? r.getHeight() * 0.5f : corner;
        g.setColour (Palette::frameFill);
        g.fillRoundedRectangle (r, c);
        g.setColour (Palette::frameLine);
        g.drawRoundedRectangle (r, c, 1.0f);
    }
} // namespace

//==============================================================================
PresetBrowser::List::List (PresetBrowser& owner) : browser (&owner)
{
    // Gives the list a name that accessibility clients report.
    setTitle ("Presets");
}

void PresetBrowser::List::mouseMove (const juce::MouseEvent& e)
{
    // The row under the pointer may lie past the last row; it then matches no row in paint and
    // highlights nothing. Repainting only on a change means movement within one row costs nothing.
    const int row = e.y / rowHeight;
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void PresetBrowser::List::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void PresetBrowser::List::mouseUp (const juce::MouseEvent& e)
{
    // A press that moved before release is not taken as a click.
    if (! e.mouseWasDraggedSinceMouseDown())
        clickAt (e.getPosition());
}

void PresetBrowser::List::clickAt (juce::Point<int> position)
{
    // Without this check, integer division would round y values from -1 to -29 toward zero and
    // treat them as row 0.
    if (position.y < 0)
        return;

    const int index = position.y / rowHeight;
    const auto& rows = browser->rows;
    if (index >= (int) rows.size())
        return;

    // Copied, not referenced, because rebuildRows below clears the vector this would point into.
    const auto row = rows[(size_t) index];

    // A header toggles its category in the open set, which is keyed by the untranslated category
    // name, then rebuilds so its presets appear or vanish.
    if (row.presetIndex < 0)
    {
        auto& open = browser->openCategories;
        if (open.count (row.text) > 0)
            open.erase (row.text);
        else
            open.insert (row.text);
        browser->rebuildRows();
        return;
    }

    // Rows may point past a list that shrank since the last rebuild.
    const auto* name = browser->presetNameAt (row.presetIndex);
    if (name == nullptr)
        return;

    // Favourites are stored by preset name, so presets sharing a name share the mark; the rebuild
    // lets the Favourites tab drop a preset that was just unmarked.
    if (position.x >= getWidth() - heartColumnWidth)
    {
        browser->settings->toggleFavourite (*name);
        browser->rebuildRows();
    }
    else
    {
        // Loads by index; the highlight and scroll follow on the next tick, which notices the
        // changed current index.
        browser->presetManager.loadPreset (row.presetIndex);
    }
}

void PresetBrowser::List::paint (juce::Graphics& g)
{
    const auto& rows = browser->rows;
    if (rows.empty())
        return;

    const float w = (float) getWidth();
    // Read once per paint, so every row compares against the same index.
    const int current = browser->presetManager.currentIndex.load();
    const juce::Font headerFont ("Segoe UI", "Regular", 13.5f);
    const juce::Font countFont ("Segoe UI", "Regular", 11.0f);
    const juce::Font presetFont ("Segoe UI", "Regular", 13.0f);

    for (int j = 0; j < (int) rows.size(); ++j)
    {
        const auto& row = rows[(size_t) j];
        // Each row is rowHeight (30) tall and its box 28, leaving 1 px above and below: row 2
        // spans y 61 to 89.
        const float y0 = (float) (rowHeight * j + 1);
        const juce::Rectangle<float> box { 0.0f, y0, w, 28.0f };
        const bool isPreset = row.presetIndex >= 0;
        const auto* name = isPreset ? browser->presetNameAt (row.presetIndex) : nullptr;

        // A preset row whose index no longer names a preset is left blank until the next rebuild.
        if (isPreset && name == nullptr)
            continue;

        // The current preset gets a gradient across the full width; otherwise the hovered row gets
        // a faint accent fill.
        const bool isCurrent = isPreset && row.presetIndex == current;

        if (isCurrent)
        {
            g.setGradientFill (juce::ColourGradient (Palette::accent2.withAlpha ((juce::uint8) 0x66), 0.0f, 0.0f,
                                                     Palette::accent3.withAlpha ((juce::uint8) 0x38), w, 0.0f, false));
            g.fillRoundedRectangle (box, 9.0f);
        }
        else if (j == hoverRow)
        {
            g.setColour (Palette::accent.withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (box, 9.0f);
        }

        // Header layout: accent dot at left, translated name, member count right-aligned 22 px
        // from the edge and chevron 12 px from it; the name's width leaves 38 px for count and
        // chevron.
        if (! isPreset)
        {
            g.setColour (Palette::accent);
            g.fillEllipse (9.0f, y0 + 10.0f, 8.0f, 8.0f);

            g.setColour (Palette::text);
            g.setFont (headerFont);
            g.drawText (tr (row.text), juce::Rectangle<float> (26.0f, y0, juce::jmax (w - 26.0f - 38.0f, 0.0f), 28.0f),
                        juce::Justification::centredLeft, true);

            g.setColour (Palette::textSecondary);
            g.setFont (countFont);
            g.drawText (juce::String (row.count), juce::Rectangle<float> (0.0f, y0, juce::jmax (w - 22.0f, 0.0f), 28.0f),
                        juce::Justification::centredRight, false);

            strokeChevron (g, w - 12.0f, y0 + 14.0f, row.open);
            continue;
        }

        g.setColour (isCurrent ? Palette::text : Palette::textSecondary);
        g.setFont (presetFont);
        g.drawText (*name, juce::Rectangle<float> (14.0f, y0, juce::jmax (w - 14.0f - 30.0f, 0.0f), 28.0f),
                    juce::Justification::centredLeft, true);

        // The heart fits the 30 px column: favourites are filled, others show an outline only when
        // hovered or current, and nothing otherwise.
        const auto heart = makeHeart ({ w - 21.5f, y0 + 7.5f, 13.0f, 13.0f });
        if (browser->settings->isFavourite (*name))
        {
            g.setColour (Palette::accent3);
            g.fillPath (heart);
        }
        else if (j == hoverRow || isCurrent)
        {
            g.setColour (Palette::textSecondary);
            g.strokePath (heart, juce::PathStrokeType (1.2f));
        }
    }
}

//==============================================================================
PresetBrowser::PresetBrowser (PresetManager& pm)
    : presetManager (pm),
      settings (getUiSettings())
{
    addAndMakeVisible (searchBox);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (viewport);

    searchBox.setTextToShowWhenEmpty (tr ("Search presets..."), Palette::textSecondary);
    searchBox.setFont (uiFont (13.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchBox.setIndents (10, 7);
    searchBox.setTitle ("Search presets");
    // Every keystroke refilters; an empty or all-space search returns to the grouped view because
    // rebuildRows trims the text.
    searchBox.onTextChange = [this] { rebuildRows(); };

    // Tab numbers are the filterTab values rebuildRows reads: 0 grouped by category, 1 favourites,
    // 2 user presets.
    setUpTabButton (allTab, 0);
    setUpTabButton (favouritesTab, 1);
    setUpTabButton (userTab, 2);
    // Lit without a click notification, matching filterTab's initial value of 0.
    allTab.setToggleState (true, juce::dontSendNotification);

    allTab.setButtonText (tr ("All"));
    favouritesTab.setButtonText (tr ("Favorites"));
    userTab.setButtonText (tr ("User"));
    saveButton.setButtonText (tr ("+ Save as..."));

    searchBox.setTooltip (tr ("Type to find presets by name in every category"));
    allTab.setTooltip (tr ("Show all presets by category"));
    favouritesTab.setTooltip (tr ("Show only the presets marked with the heart"));
    userTab.setTooltip (tr ("Show only your own saved presets"));
    saveButton.setTooltip (tr ("Save the current settings as a new user preset"));
    list.setTooltip (tr ("Click a category to open or close it, click a preset to load it"));

    saveButton.onClick = [this]
    {
        if (onSaveRequested)
            onSaveRequested();
    };

    // The viewport shows the list but does not own it (false); the destructor detaches it.
    viewport.setViewedComponent (&list, false);
    // Vertical scrolling only; rebuildRows makes the list 10 px narrower than the viewport to
    // leave room for the 8 px bar.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);

    // Runs before the first rebuild so the current preset's category is already open; with
    // lastCount starting at -1, this first check always reports a change.
    checkCurrentPreset();
    rebuildRows();
}

PresetBrowser::~PresetBrowser()
{
    // The list member is declared after the viewport and so is destroyed first; detaching here
    // leaves the viewport no pointer to it.
    viewport.setViewedComponent (nullptr, false);
}

void PresetBrowser::setUpTabButton (juce::TextButton& button, int tab)
{
    // All three tabs share radio group 1, so lighting one turns the others off.
    button.setRadioGroupId (1);
    button.setClickingTogglesState (true);
    button.getProperties().set ("flat", true);
    // Acts only when this button is lit after the click, so the filter always matches the lit tab.
    button.onClick = [this, &button, tab]
    {
        if (button.getToggleState())
        {
            filterTab = tab;
            rebuildRows();
        }
    };
    addAndMakeVisible (button);
}

void PresetBrowser::setFilterTab (int tab)
{
    // A tab outside 0..2 still sets the filter but lights no button; rebuildRows then lists every
    // preset ungrouped, since only tabs 1 and 2 filter anything out.
    filterTab = tab;

    // Keep the lit tab in step with the filter when it is chosen from outside.
    juce::TextButton* tabs[] { &allTab, &favouritesTab, &userTab };
    if (tab >= 0 && tab < 3)
        tabs[tab]->setToggleState (true, juce::dontSendNotification);
    // Repaints the panel because its paint draws the lit tab's pill.
    repaint();

    rebuildRows();
}

// Returns a pointer into the preset manager's vector, valid until that vector changes; it is null
// for a negative or too large index, so stale rows are skipped.
const juce::String* PresetBrowser::presetNameAt (int index) const
{
    const auto& presets = presetManager.presets;
    return index >= 0 && index < (int) presets.size() ? &presets[(size_t) index].name : nullptr;
}

// Reports a change when either the current index or the preset count differs from the last call;
// on a change it opens the current preset's category but never closes one.
bool PresetBrowser::checkCurrentPreset()
{
    const int index = presetManager.currentIndex.load();
    const int count = (int) presetManager.presets.size();

    if (index == lastIndex && count == lastCount)
        return false;

    lastIndex = index;
    lastCount = count;
    if (index >= 0 && index < count)
        openCategories.insert (presetManager.presets[(size_t) index].category);
    return true;
}

void PresetBrowser::tick()
{
    if (checkCurrentPreset())
    {
        // Whichever control loaded it, the new current preset is shown whole.
        revealPending = true;
        rebuildRows();
    }
}

void PresetBrowser::rebuildRows()
{
    rows.clear();
    const auto search = searchBox.getText().trim();
    const auto& presets = presetManager.presets;

    // Any search text or any tab other than 0 gives a flat list of preset rows; search and tab
    // filters combine, so a search on Favourites shows only favourites whose name contains the
    // text, ignoring case.
    if (search.isNotEmpty() || filterTab != 0)
    {
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            const auto& preset = presets[(size_t) i];
            if (search.isNotEmpty() && ! preset.name.containsIgnoreCase (search))
                continue;
            if (filterTab == 1 && ! settings->isFavourite (preset.name))
                continue;
            if (filterTab == 2 && preset.isFactory)
                continue;
            // Empty text marks a preset row; the header-only fields stay at their defaults.
            rows.push_back ({ {}, i, false, 0 });
        }
    }
    else
    {
        // Grouped view: categories in the manager's order, each header followed by its members
        // only when open; a preset whose category matches none of these names gets no row here.
        for (const auto& category : PresetManager::getCategoryNames())
        {
            std::vector<int> members;
            for (int i = 0; i < (int) presets.size(); ++i)
                if (presets[(size_t) i].category == category)
                    members.push_back (i);

            // Categories with fewer members are left out along with their presets: a category of 2
            // gets no header, while Init and User appear with just 1.
            const int minimum = (category == "Init" || category == "User") ? 1 : 3;
            if ((int) members.size() < minimum)
                continue;

            const bool open = openCategories.count (category) > 0;
            rows.push_back ({ category, -1, open, (int) members.size() });
            if (open)
                for (const int i : members)
                    rows.push_back ({ {}, i, false, 0 });
        }
    }

    // 10 px less than the viewport leaves room for the scrollbar; a viewport 10 px wide or less
    // gives width 0.
    const int width = viewport.getWidth() > 10 ? viewport.getWidth() - 10 : 0;
    // At least the viewport's height: 4 rows (120 px) in a 300 px viewport make the list 300 tall
    // so it fills the view, while 20 rows make it 600 and it scrolls.
    list.setBounds (list.getX(), list.getY(), width, juce::jmax (viewport.getHeight(), rowHeight * (int) rows.size()));
    list.repaint();

    // Before layout the viewport has no height, so the reveal waits for the rebuild that resized
    // triggers.
    if (revealPending && viewport.getHeight() > 0)
        revealCurrentRow();
}

void PresetBrowser::revealCurrentRow()
{
    const int current = presetManager.currentIndex.load();
    if (current < 0)
    {
        revealPending = false; // no current preset: nothing to bring into view later either
        return;
    }

    const auto found = std::find_if (rows.begin(), rows.end(), [current] (const Row& row) { return row.presetIndex == current; });
    // When the current preset has no row, because it is filtered out or in a closed category, the
    // reveal stays pending for a later rebuild that shows it.
    if (found == rows.end())
        return;

    revealPending = false;
    // For example, the row at position 10 has top 300; with the view at 0 and 250 tall, 330
    // exceeds 250, so the view moves to 80 and the row sits at the bottom edge.
    const int top = rowHeight * (int) std::distance (rows.begin(), found);
    const int viewTop = viewport.getViewPositionY();
    const int viewHeight = viewport.getViewHeight();

    // Only as far as needed: a row that shows whole stays where it is.
    if (top < viewTop)
        viewport.setViewPosition (0, top);
    else if (top + rowHeight > viewTop + viewHeight)
        viewport.setViewPosition (0, top + rowHeight - viewHeight);
}

//==============================================================================
void PresetBrowser::resized()
{
    const int w = getWidth();
    auto area = getLocalBounds();

    // Vertical stack: 26 px for the title drawn in paint, 34 search, 9 gap, 30 tabs, 8 gap; from
    // the bottom, 34 for the save button and an 8 px gap; the viewport gets what remains.
    area.removeFromTop (26);
    searchBox.setBounds (area.removeFromTop (34));
    area.removeFromTop (9);

    const auto tabs = area.removeFromTop (30);
    // The tabs split the full width into thirds, the last taking the remainder: a width of 302
    // gives 100, 100 and 102.
    const int third = w / 3;
    allTab.setBounds (0, tabs.getY(), third, tabs.getHeight());
    favouritesTab.setBounds (third, tabs.getY(), third, tabs.getHeight());
    userTab.setBounds (2 * third, tabs.getY(), w - 2 * third, tabs.getHeight());

    area.removeFromTop (8);
    saveButton.setBounds (area.removeFromBottom (34));
    area.removeFromBottom (8);
    viewport.setBounds (area);

    // Resizes the list to the new viewport and runs any pending reveal.
    rebuildRows();
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const int w = getWidth();

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (11.0f, true).withExtraKerningFactor (0.2f));
    // The title is drawn in the top 20 px, or the whole height if that is smaller.
    g.drawText (tr ("PRESETS"), 0, 0, w, juce::jmin (getHeight(), 20), juce::Justification::centredLeft, false);

    // Frames are painted on this component beneath the child controls: a rounded box behind the
    // search box, whose own fill and outlines are transparent, and one pill around all three tabs.
    paintFrame (g, searchBox.getBounds(), 10.0f, false);
    paintFrame (g, allTab.getBounds().getUnion (userTab.getBounds()), 0.0f, true);

    for (auto* tab : { &allTab, &favouritesTab, &userTab })
    {
        if (! tab->getToggleState())
            continue;

        const auto b = tab->getBounds().toFloat();
        // The lit tab gets a smaller pill inset 2.5 px inside its bounds, filled with translucent
        // accent and outlined in the same accent.
        const juce::Rectangle<float> pill { b.getX() + 2.5f, b.getY() + 2.5f, juce::jmax (b.getWidth() - 5.0f, 0.0f),
                                            juce::jmax (b.getHeight() - 5.0f, 0.0f) };
        const float corner = pill.getHeight() * 0.5f;
        g.setColour (Palette::accent2.withAlpha ((juce::uint8) 0x52));
        g.fillRoundedRectangle (pill, corner);
        g.setColour (Palette::accent2);
        g.drawRoundedRectangle (pill, corner, 1.0f);
    }
}

} // namespace kestralum
