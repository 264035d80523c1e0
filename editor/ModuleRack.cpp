/*
 * Keeps the cards in rack order and lays them out as one row. Collapsed cards are 44 pixels wide,
 * and open cards share the rest in proportion to their preferred widths. openOrder lists the open
 * cards with the oldest opened first. relayout collapses from its front until the preferred widths
 * fit, and it opens the first card when none is open. During a drag, the dragged card follows the
 * mouse and swaps places with any neighbour whose centre it passes. The layout string stores the
 * order and open state and restores them.
 */
#include "editor/ModuleRack.h"

#include "editor/ModuleCard.h"

#include <algorithm>

namespace kestralum
{

namespace
{
    constexpr int animationMs = 170;
}

ModuleRack::~ModuleRack() = default;

void ModuleRack::resized()
{
    relayout (false);
}

void ModuleRack::addCard (ModuleCard& card)
{
    // Only a pointer is kept, so the card must stay alive while the rack uses it.
    cards.push_back (&card);
    addAndMakeVisible (card);

    card.onToggle = [this, &card] { setCardCollapsed (card, ! card.isCollapsed()); };
    card.onDragMove = [this, &card] (int dx) { dragCard (card, dx); };
    card.onDrop = [this] { endDrag(); };
}

void ModuleRack::removeFromOpenOrder (ModuleCard& card)
{
    openOrder.erase (std::remove (openOrder.begin(), openOrder.end(), &card), openOrder.end());
}

void ModuleRack::setCardCollapsed (ModuleCard& card, bool collapsed)
{
    card.setCollapsed (collapsed);
    removeFromOpenOrder (card);

    // Reopening a card moves it to the newest end, making it the last to be collapsed for lack of
    // room.
    if (! collapsed)
        openOrder.push_back (&card);

    relayout (true);

    if (onLayoutChanged)
        onLayoutChanged();
}

int ModuleRack::totalPreferredWidth() const
{
    int total = 0;

    for (const auto* card : cards)
        total += card->isCollapsed() ? collapsedWidth : card->preferredWidth;

    // There is one gap between each pair of cards: open widths 300 and 400 plus one collapsed card
    // give 300 + 400 + 44 + 2 × 8 = 760.
    if (! cards.empty())
        total += gap * ((int) cards.size() - 1);

    return total;
}

std::vector<juce::Rectangle<int>> ModuleRack::computeCardBounds() const
{
    int numCollapsed = 0;
    int preferredSum = 0;
    const ModuleCard* lastOpen = nullptr;

    for (const auto* card : cards)
    {
        if (card->isCollapsed())
        {
            ++numCollapsed;
        }
        else
        {
            preferredSum += card->preferredWidth;
            lastOpen = card;
        }
    }

    const auto available = getWidth() - collapsedWidth * numCollapsed - gap * ((int) cards.size() - 1);
    // For example, a 1000-wide rack holding three cards, one of them collapsed, has 1000 - 44 - 16
    // = 940 to share. With preferred widths 300 and 400, the scale is 940 / 700, so the first card
    // gets 403 and the last gets 537. With no open cards, the scale stays 1.
    const auto scale = preferredSum > 0 ? (double) available / (double) preferredSum : 1.0;

    std::vector<juce::Rectangle<int>> bounds;
    bounds.reserve (cards.size());
    int x = 0;
    int openTaken = 0;

    for (const auto* card : cards)
    {
        int width = collapsedWidth;

        if (! card->isCollapsed())
        {
            // The last open card absorbs the rounding, so the row ends flush.
            width = card == lastOpen ? available - openTaken : juce::roundToInt (card->preferredWidth * scale);
            openTaken += width;
        }

        bounds.emplace_back (x, 0, width, getHeight());
        x += width + gap;
    }

    return bounds;
}

void ModuleRack::relayout (bool animate)
{
    // With no width yet, returning early stops the overflow loop from collapsing everything before
    // the first real resize.
    if (cards.empty() || getWidth() <= 0)
        return;

    const auto anyOpen = std::any_of (cards.begin(), cards.end(), [] (const ModuleCard* c) { return ! c->isCollapsed(); });

    if (! anyOpen)
    {
        cards.front()->setCollapsed (false);
        openOrder.assign (1, cards.front());
    }

    // Keep the open order in step with cards opened outside the rack's own calls.
    for (auto* card : cards)
        if (! card->isCollapsed() && std::find (openOrder.begin(), openOrder.end(), card) == openOrder.end())
            openOrder.push_back (card);

    // The loop stops at one open card even if it still does not fit; computeCardBounds then scales
    // that card down.
    while (openOrder.size() >= 2 && totalPreferredWidth() > getWidth())
    {
        openOrder.front()->setCollapsed (true);
        openOrder.erase (openOrder.begin());
    }

    const auto bounds = computeCardBounds();
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto* card = cards[i];

        // The dragged card is left where the mouse put it.
        if (card == draggedCard)
            continue;

        if (animate)
        {
            // The animation ends fully opaque, without a proxy component, and slows from speed 1.0
            // to 0.1.
            animator.animateComponent (card, bounds[i], 1.0f, animationMs, false, 1.0, 0.1);
        }
        else
        {
            // Any running animation is stopped first, or it would keep moving the card away from
            // the new bounds.
            animator.cancelAnimation (card, false);
            card->setBounds (bounds[i]);
        }
    }
}

void ModuleRack::dragCard (ModuleCard& card, int dx)
{
    // The first move of a drag records where the card started and stops its animation; this holds
    // until endDrag clears draggedCard.
    if (&card != draggedCard)
    {
        draggedCard = &card;
        dragStartX = card.getX();
        juce::Desktop::getInstance().getAnimator().cancelAnimation (&card, false);
    }

    const auto x = dragStartX + dx < 0 ? 0 : juce::jmin (getWidth() - card.getWidth(), dragStartX + dx);
    card.setBounds (x, 0, card.getWidth(), card.getHeight());

    const auto centre = x + card.getWidth() / 2;
    auto index = (size_t) (std::find (cards.begin(), cards.end(), &card) - cards.begin());
    bool swapped = false;

    // Neighbours are compared at their current, possibly mid-animation positions. The loops let
    // one fast move pass several cards.
    while (index + 1 < cards.size() && cards[index + 1]->getX() + cards[index + 1]->getWidth() / 2 < centre)
    {
        std::swap (cards[index], cards[index + 1]);
        ++index;
        swapped = true;
    }

    while (index > 0 && cards[index - 1]->getX() + cards[index - 1]->getWidth() / 2 > centre)
    {
        std::swap (cards[index], cards[index - 1]);
        --index;
        swapped = true;
    }

    if (swapped)
        relayout (true);
}

void ModuleRack::endDrag()
{
    // draggedCard is cleared first so that the dropped card also animates into its slot.
    draggedCard = nullptr;
    relayout (true);

    if (onLayoutChanged)
        onLayoutChanged();
}

void ModuleRack::applyLayoutString (const juce::String& layout)
{
    // Each entry reads "key:1" for open; anything else, such as "tune" or "tune:0", means
    // collapsed. Entries with an unknown or repeated key are ignored, and cards left out go to the
    // end, collapsed, in their previous order.
    openOrder.clear();

    juce::StringArray entries;
    entries.addTokens (layout, ",", {});
    entries.removeEmptyStrings();

    std::vector<ModuleCard*> newOrder;
    const auto isPlaced = [&newOrder] (const ModuleCard* card)
    { return std::find (newOrder.begin(), newOrder.end(), card) != newOrder.end(); };

    for (const auto& entry : entries)
    {
        const auto colon = entry.indexOfChar (':');
        const auto key = colon >= 0 ? entry.substring (0, colon) : entry;

        for (auto* card : cards)
        {
            if (card->key != key || isPlaced (card))
                continue;

            const auto open = entry.endsWith (":1");
            newOrder.push_back (card);
            card->setCollapsed (! open);

            if (open)
                openOrder.push_back (card);

            break;
        }
    }

    for (auto* card : cards)
    {
        if (! isPlaced (card))
        {
            newOrder.push_back (card);
            card->setCollapsed (true);
        }
    }

    cards = newOrder;
    // relayout may then open the first card or collapse overflowing ones, so the result can differ
    // from the string.
    relayout (false);
}

juce::String ModuleRack::getLayoutString() const
{
    juce::StringArray parts;

    for (const auto* card : cards)
        parts.add (card->key + (card->isCollapsed() ? ":0" : ":1"));

    return parts.joinIntoString (",");
}

} // namespace kestralum
