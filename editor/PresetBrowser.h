#pragma once

#include "ui/Animated.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kestralum
{

class PresetManager;
class UiSettings;

// The preset panel: title, search box, three filter tabs (all, favourites, user), the
// preset list grouped under collapsible category headers, and "+ Save as...".
// The list is rebuilt by the tick only when the current preset or the count changes.
class PresetBrowser : public juce::Component,
                      public Animated
{
public:
    struct Row
    {
        juce::String text;    // category name of a header, empty for a preset row
        int presetIndex = -1; // -1 for a header
        bool open = false;
        int count = 0;
    };

    class List : public juce::Component,
                 public juce::SettableTooltipClient
    {
    public:
        explicit List (PresetBrowser& owner);

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        // A click at this list position: opens or closes a header, toggles a favourite
        // in the heart column, or loads the preset.
        void clickAt (juce::Point<int> position);

        int getHoverRow() const noexcept { return hoverRow; }

    private:
        PresetBrowser* browser;
        int hoverRow = -1;
    };

    static constexpr int rowHeight = 30;

    explicit PresetBrowser (PresetManager& presetManager);
    ~PresetBrowser() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    void setFilterTab (int tab);
    void rebuildRows();

    int getFilterTab() const noexcept { return filterTab; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    const std::set<juce::String>& getOpenCategories() const noexcept { return openCategories; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    List& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    std::function<void()> onSaveRequested;

private:
    void setUpTabButton (juce::TextButton& button, int tab);
    bool checkCurrentPreset();
    void revealCurrentRow();
    const juce::String* presetNameAt (int index) const;

    PresetManager& presetManager;
    std::shared_ptr<UiSettings> settings;
    juce::TextEditor searchBox;
    juce::TextButton allTab { "All" }, favouritesTab { "Favorites" }, userTab { "User" };
    juce::TextButton saveButton { "+ Save as..." };
    juce::Viewport viewport;
    List list { *this };
    std::vector<Row> rows;
    std::set<juce::String> openCategories;
    int filterTab = 0;
    int lastIndex = -2;
    int lastCount = -1;
    bool revealPending = true; // the next list shown brings the current preset fully into view

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

} // namespace kestralum
