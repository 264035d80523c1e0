/*
 * Sets the editor's size limits from the screen it is on. followScreen() takes that screen's work
 * area, subtracts the window frame and whatever surrounds the editor, and caps the largest size at
 * what fits there at the fixed ratio. checkBounds() reruns this before the base class applies the
 * limits, so a window dragged to another screen gets that screen's limits. moveWindowOntoScreen()
 * shifts a top-level window back inside the work area.
 */
#include "editor/EditorSizeConstrainer.h"

#include <cmath>

namespace kestralum
{

EditorSizeConstrainer::EditorSizeConstrainer (juce::Component& editorToFit, juce::Point<int> smallestSize,
                                              juce::Point<int> largestSize, double widthToHeight)
    : editor (editorToFit), smallest (smallestSize), largest (largestSize), ratio (widthToHeight)
{
    setFixedAspectRatio (ratio);
    followScreen();
}

void EditorSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                         const juce::Rectangle<int>& limits, bool isStretchingTop,
                                         bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The window may have moved to another screen since the last size change.
    followScreen();
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}

const juce::Displays::Display* EditorSizeConstrainer::currentDisplay() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    auto* top = editor.getTopLevelComponent();

    // A component that is not on the desktop has no screen position to match, so the primary
    // display is used; it is also used when no display is found for the rectangle.
    if (top != nullptr && top->isOnDesktop())
        if (auto* display = displays.getDisplayForRect (top->getScreenBounds()))
            return display;

    return displays.getPrimaryDisplay();
}

juce::BorderSize<int> EditorSizeConstrainer::windowAroundEditor() const
{
    auto* top = editor.getTopLevelComponent();
    if (top == nullptr)
        return {};

    juce::BorderSize<int> border;

    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top); window != nullptr && window->getContentComponent() != nullptr)
    {
        // A window of our own: its frame, and whatever sits above or beside the editor in its
        // content. Not measured from the editor's far edges: a window manager may have made
        // the window larger or smaller than the editor for a moment.
        border = window->getContentComponentBorder();
        const auto inContent = window->getContentComponent()->getLocalArea (&editor, editor.getLocalBounds());
        border.setTop (border.getTop() + std::max (0, inContent.getY()));
        border.setLeft (border.getLeft() + std::max (0, inContent.getX()));
    }
    else if (top != &editor)
    {
        // For a top-level component that holds the editor somewhere inside it, each side of the
        // border is the gap between the editor and that component's edge, never negative.
        const auto inside = top->getLocalArea (&editor, editor.getLocalBounds());
        border = { std::max (0, inside.getY()), std::max (0, inside.getX()),
                   std::max (0, top->getHeight() - inside.getBottom()), std::max (0, top->getWidth() - inside.getRight()) };
    }

    // The native frame is added on all four sides when the peer reports one.
    if (auto* peer = top->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = frame->addedTo (border);

    return border;
}

void EditorSizeConstrainer::followScreen()
{
    auto fitting = largest;

    if (const auto* display = currentDisplay())
    {
        const auto area = windowAroundEditor().subtractedFrom (display->userArea);

        // Whole multiples of the ratio's steps, so neither side is rounded past the area.
        const auto height = (int) std::floor (std::min ((double) area.getHeight(), area.getWidth() / ratio) / 5.0) * 5;
        // Example with ratio 1.6 and a 1900 by 1003 area: min(1003, 1187.5) is 1003, rounded down
        // to 1000, giving 1600 by 1000 unless largest is smaller.
        fitting = { std::min (largest.x, juce::roundToInt (height * ratio)), std::min (largest.y, height) };
    }

    // The upper limits never fall below the smallest size, so on a screen too small for it the
    // editor keeps its smallest size and can overflow the work area.
    setSizeLimits (smallest.x, smallest.y, std::max (smallest.x, fitting.x), std::max (smallest.y, fitting.y));
}

void EditorSizeConstrainer::moveWindowOntoScreen()
{
    auto* top = editor.getTopLevelComponent();
    const auto* display = currentDisplay();
    // Nothing moves when the editor is its own top-level component, as inside a host's window, or
    // when the window is not on screen.
    if (top == nullptr || top == &editor || ! top->isOnDesktop() || display == nullptr)
        return;

    juce::BorderSize<int> frame;
    if (auto* peer = top->getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;

    // The frame is added so the title bar counts. The window then moves by the same offset that
    // constrainedWithin applied: an outer left edge at -20 against a work area starting at 0 moves
    // it 20 pixels right.
    const auto outer = frame.addedTo (top->getScreenBounds());
    const auto placed = outer.constrainedWithin (display->userArea);

    if (placed != outer)
        top->setTopLeftPosition (top->getPosition() + (placed.getPosition() - outer.getPosition()));
}

} // namespace kestralum
