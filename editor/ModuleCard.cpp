/*
 * Implements one rack card: it paints a glass box with grip dots and, when collapsed, a vertical
 * title and badge. Title drags and collapse clicks only go out through the owner's callbacks. The
 * card never moves itself or flips its own state on a click; onToggle, onDragMove and onDrop
 * decide. The content host covers the whole card and is hidden while collapsed. When the card is
 * open, resized passes its full local bounds to onLayout. A press arms a drag only on the title
 * strip, or anywhere on a collapsed card. Movement beyond four pixels turns it into a drag, and
 * release either drops it or opens a collapsed card.
 */
#include "editor/ModuleCard.h"

#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

namespace kestralum
{

namespace
{
    // Pixels a press may move before it counts as a drag, so a slightly shaky click on a collapsed
    // card still opens it.
    constexpr int dragThreshold = 4;
    constexpr int buttonSize = 22;
}

ModuleCard::ModuleCard (const juce::String& cardKey, const juce::String& cardTitle, juce::Colour colour, int width)
    : key (cardKey), title (cardTitle), accentColour (colour), preferredWidth (width)
{
    // This sets the component's accessibility title.
    setTitle (title);

    // Clicks on the empty content area belong to the card (drag, double-click).
    content.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (content);

    // The button does not collapse the card itself; whoever sets onToggle decides.
    collapseButton.onClick = [this]
    {
        if (onToggle)
            onToggle();
    };
    addAndMakeVisible (collapseButton);
}

ModuleCard::~ModuleCard() = default;

void ModuleCard::setCollapsed (bool shouldBeCollapsed)
{
    collapsed = shouldBeCollapsed;
    content.setVisible (! collapsed);

    const auto icon = collapsed ? IconButton::expand : IconButton::collapse;

    // The icon is only replaced and repainted when the state actually changes it.
    if (collapseButton.getIcon() != icon)
    {
        collapseButton.setIcon (icon);
        collapseButton.repaint();
    }

    // The button's position depends on the collapsed state.
    placeCollapseButton();
    repaint();
}

void ModuleCard::setBadgeText (const juce::String& text)
{
    if (text == badgeText)
        return;

    badgeText = text;
    repaint();
}

void ModuleCard::resetContentSections (int stripWidth, int titleInset, bool clearLabels)
{
    content.sections.clear();

    if (clearLabels)
        content.labels.clear();

    Section strip;
    // Placed at y -3 with the full 34-pixel height, the strip sits slightly above the content's
    // top edge.
    strip.bounds = { 8, -3, stripWidth, titleStripHeight };
    strip.title = title;
    strip.accentColour = accentColour;
    strip.titleInset = titleInset;
    content.sections.push_back (strip);
    content.repaint();
}

//==============================================================================
void ModuleCard::mouseMove (const juce::MouseEvent& event)
{
    const auto over = isOverTitle (event.y);
    setMouseCursor (over ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);

    if (over != hoverTitle)
    {
        hoverTitle = over;
        repaint();
    }
}

void ModuleCard::mouseExit (const juce::MouseEvent&)
{
    hoverTitle = false;
    repaint();
}

void ModuleCard::mouseDown (const juce::MouseEvent& event)
{
    // A press below the title of an open card never arms a drag, so knob gestures are left alone.
    dragArmed = isOverTitle (event.y);
    dragging = false;
}

void ModuleCard::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragArmed)
        return;

    if (! dragging && juce::roundToInt (event.getDistanceFromDragStart()) > dragThreshold)
    {
        dragging = true;
        // The card is raised above its neighbours without taking keyboard focus.
        toFront (false);
        repaint();
    }

    if (dragging && onDragMove)
        onDragMove (juce::roundToInt ((float) event.getDistanceFromDragStartX()));
}

void ModuleCard::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        repaint();

        if (onDrop)
            onDrop();
    }
    else if (dragArmed && collapsed && onToggle)
    {
        // A click on a collapsed card opens it.
        onToggle();
    }
}

void ModuleCard::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Only the strip of an open card reacts; a collapsed card is opened by the single click in
    // mouseUp.
    if (! collapsed && event.y < titleStripHeight && onToggle)
        onToggle();
}

juce::String ModuleCard::getTooltip()
{
    const auto mouse = getMouseXYRelative();

    if (collapsed || mouse.y < titleStripHeight)
        return tr ("Drag the title to move this module, double-click it or use the arrow to collapse it.");

    return {};
}

//==============================================================================
void ModuleCard::placeCollapseButton()
{
    // A collapsed card centres the button: at width 44, x is (44 - 22) / 2 = 11. An open card
    // leaves a 7-pixel margin on the right.
    const auto buttonX = collapsed ? (getWidth() - buttonSize) / 2 : getWidth() - 29;
    collapseButton.setBounds (buttonX, 7, buttonSize, buttonSize);
}

void ModuleCard::resized()
{
    placeCollapseButton();
    content.setBounds (getLocalBounds());

    // A collapsed card skips layout; its content is hidden anyway.
    if (! collapsed && onLayout)
        onLayout ({ 0, 0, getWidth(), getHeight() });
}

void ModuleCard::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    drawGlassBox (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, 16.0f, dragging);

    // The grip: two columns of three dots.
    g.setColour (hoverTitle || dragging ? Palette::textSecondary : Palette::textSecondary.withAlpha ((juce::uint8) 128));
    // The grip sits at the top left when the card is open and near the bottom centre when it is
    // collapsed.
    const auto gripX = collapsed ? w / 2.0f - 4.0f : 8.0f;
    const auto gripY = collapsed ? h - 22.5f : 12.0f;

    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 3; ++row)
            g.fillRect (gripX + 4.5f * (float) column, gripY + 4.5f * (float) row, 2.4f, 2.4f);

    if (! collapsed)
        return;

    // The vertical title runs upwards from 32.5 points above the bottom.
    const juce::Point<float> pivot (w / 2.0f, h - 32.5f);
    // The box is h - 67 long, so after rotation the text ends 34.5 points below the top, clear of
    // the collapse button at y 7 to 29.
    const juce::Rectangle<float> box (pivot.x, pivot.y - 9.0f, juce::jmax (0.0f, h - 67.0f), 18.0f);

    juce::Graphics::ScopedSaveState saved (g);
    // A quarter turn anticlockwise about the pivot makes the box's x axis point upwards.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, pivot.x, pivot.y));

    g.setFont (uiFont (11.5f, true).withExtraKerningFactor (0.12f));
    g.setColour (Palette::text);
    g.drawText (tr (title.toUpperCase()), box, juce::Justification::centredLeft, false);

    if (badgeText.isNotEmpty())
    {
        g.setFont (uiFont (10.5f, true));
        g.setColour (accentColour);
        // Right-justified in the same box, the badge sits at the upper end of the vertical title.
        g.drawText (badgeText, box, juce::Justification::centredRight, false);
    }
}

} // namespace kestralum
