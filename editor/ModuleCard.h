#pragma once

#include "editor/SectionHost.h"
#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestralum
{

// One module of the rack: a glass card with a draggable title strip, a collapse
// button and a content host that the editor fills. Collapsed, it shows its title
// vertically with a badge.
class ModuleCard : public juce::Component, public juce::TooltipClient
{
public:
    static constexpr int titleStripHeight = 34;

    ModuleCard (const juce::String& key, const juce::String& title, juce::Colour accentColour, int preferredWidth);
    ~ModuleCard() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void setBadgeText (const juce::String& text);
    const juce::String& getBadgeText() const noexcept { return badgeText; }
    IconButton& getCollapseButton() noexcept { return collapseButton; }

    // Starts a layout of the content: replaces its sections by the status strip, a
    // section with the card's title and colour over the top of the card.
    void resetContentSections (int stripWidth, int titleInset, bool clearLabels);

    const juce::String key;
    const juce::String title;
    const juce::Colour accentColour;
    const int preferredWidth;

    SectionHost content;

    std::function<void (juce::Rectangle<int>)> onLayout;
    std::function<void()> onToggle;
    std::function<void()> onDrop;
    std::function<void (int dx)> onDragMove;

private:
    bool isOverTitle (int y) const noexcept { return collapsed || y < titleStripHeight; }
    void placeCollapseButton();

    IconButton collapseButton { IconButton::collapse, "Collapse or open this module", true };
    juce::String badgeText;
    bool collapsed = false;
    bool dragging = false;
    bool dragArmed = false;
    bool hoverTitle = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleCard)
};

} // namespace kestralum
