#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kestralum
{

class ModuleCard;

// The row of module cards: open cards share the width, the oldest opened card
// collapses when a new one does not fit, and cards reorder by dragging their titles.
// Its state is kept as a layout string ("tune:1,layerA:0,...").
class ModuleRack : public juce::Component
{
public:
    static constexpr int collapsedWidth = 44;
    static constexpr int gap = 8;

    ModuleRack() = default;
    ~ModuleRack() override;

    void resized() override;

    void addCard (ModuleCard& card);
    void setCardCollapsed (ModuleCard& card, bool collapsed);
    void dragCard (ModuleCard& card, int dx);
    void endDrag();
    void relayout (bool animate);
    std::vector<juce::Rectangle<int>> computeCardBounds() const;
    int totalPreferredWidth() const;
    void applyLayoutString (const juce::String& layout);
    juce::String getLayoutString() const;

    const std::vector<ModuleCard*>& getCards() const noexcept { return cards; }

    std::function<void()> onLayoutChanged;

private:
    void removeFromOpenOrder (ModuleCard& card);

    std::vector<ModuleCard*> cards;     // rack order, left to right
    std::vector<ModuleCard*> openOrder; // open cards, oldest opened first
    ModuleCard* draggedCard = nullptr;
    int dragStartX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleRack)
};

} // namespace kestralum
