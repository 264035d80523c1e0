/*
 * Shows a guide text in a card centred over the canvas. show() splits the guide into a title line
 * and a body, creates the read-only text box if it is missing, then lays out the card and takes
 * keyboard focus. The close button, Escape in the text box and a click outside the card each hide
 * the component; keyPressed hands other keys to closeOverlayOnEscape. visibilityChanged then
 * deletes the text box through a later asynchronous call, so the box exists only while the overlay
 * is shown.
 */
#include "editor/HelpOverlay.h"

#include "editor/OverlayKeys.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

namespace kestralum
{

namespace
{
    // Height of the title strip at the top of the card; the text box starts just below it.
    constexpr int headerHeight = 54;
    constexpr int sideMargin = 24;
} // namespace

HelpOverlay::HelpOverlay()
{
    addAndMakeVisible (closeButton);
    // Only hides; visibilityChanged then frees the text box.
    closeButton.onClick = [this] { setVisible (false); };

    // Needed so that show() can grab the focus and keyPressed receives Escape when the text box is
    // not focused.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

void HelpOverlay::visibilityChanged()
{
    // Only a hide that happens while a text box exists needs work.
    if (isVisible() || guideText == nullptr)
        return;

    // Later, since the text box itself may be hiding the overlay (Escape).
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HelpOverlay> (this)]
    {
        // Checked again because the overlay may have been shown again or destroyed before the call
        // runs; a shown overlay keeps its box.
        if (safe != nullptr && ! safe->isVisible())
            safe->guideText.reset();
    });
}

juce::Rectangle<int> HelpOverlay::getCardBounds() const
{
    const int w = getWidth(), h = getHeight();
    // For a 1000 by 700 overlay: cw = min(940, 900) = 900, ch = min(640, 760) = 640, so the card
    // sits at (50, 30). Below 60 wide or high the size goes negative, and resized and paint clamp
    // what they derive from it to zero.
    const int cw = juce::jmin (w - 60, 900);
    const int ch = juce::jmin (h - 60, 760);
    return { (w - cw) / 2, (h - ch) / 2, cw, ch };
}

void HelpOverlay::show()
{
    // Windows line endings are folded first so the first '\n' splits the text. "Guide\n\nText"
    // gives title "Guide" and body "Text", since trimStart drops the blank line; text without a
    // newline becomes the title, with an empty body.
    const auto text = userGuideText().replace ("\r\n", "\n");
    const int lineEnd = text.indexOfChar ('\n');
    title = lineEnd < 0 ? text : text.substring (0, lineEnd);
    const auto body = lineEnd < 0 ? juce::String() : text.substring (lineEnd + 1).trimStart();

    // Created on the first show, and again after a hide has freed it.
    if (guideText == nullptr)
    {
        guideText = std::make_unique<juce::TextEditor>();
        guideText->setMultiLine (true, true);
        guideText->setReadOnly (true);
        guideText->setCaretVisible (false);
        guideText->setScrollbarsShown (true);
        guideText->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        guideText->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        guideText->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        guideText->setColour (juce::TextEditor::textColourId, Palette::text);
        // The text box consumes Escape itself, so it needs its own way to close the overlay.
        guideText->onEscapeKey = [this] { setVisible (false); };
        addAndMakeVisible (*guideText);
        // The new box was added after the button and would cover it; toFront(false) raises the
        // button without taking focus.
        closeButton.toFront (false);
    }

    // Font and text are set on every show, and the caret goes to the top, so each opening starts
    // at the beginning of the current guide.
    guideText->setFont (uiFont (14.5f));
    guideText->setText (body, false);
    guideText->moveCaretToTop (false);

    setVisible (true);
    toFront (true);
    // Called by hand because a newly made box gets no bounds when the overlay's size has not
    // changed.
    resized();
    grabKeyboardFocus();
}

void HelpOverlay::resized()
{
    const auto card = getCardBounds();
    // iw is the card's width less both margins, never negative. hh is the title strip, at most 54
    // and never taller than the card. m is the close button's slot, at most 34 wide, with the
    // 30-pixel button centred in it at the right. For a 900-wide card: iw = 852, and the button's
    // x = card x + 24 + 852 − 34 + 2 = card x + 844.
    const int iw = juce::jmax (card.getWidth() - 2 * sideMargin, 0);
    const int hh = juce::jmin (juce::jmax (card.getHeight(), 0), headerHeight);
    const int m = juce::jmin (iw, 34);

    closeButton.setBounds (card.getX() + sideMargin + iw - m + (m - 30) / 2, card.getY() + (hh - 30) / 2, 30, 30);
    if (guideText != nullptr)
        guideText->setBounds (card.getX() + sideMargin, card.getY() + hh, iw, juce::jmax (card.getHeight() - hh - 18, 0));
}

void HelpOverlay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background.withAlpha ((juce::uint8) 0x99));

    const auto card = getCardBounds();
    const auto cardF = card.toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (cardF, 16.0f);
    g.setColour (Palette::frameLine);
    // Inset by half a pixel so the one-pixel outline falls on pixel centres inside the filled
    // card.
    g.drawRoundedRectangle ({ cardF.getX() + 0.5f, cardF.getY() + 0.5f, juce::jmax (cardF.getWidth() - 1.0f, 0.0f),
                              juce::jmax (cardF.getHeight() - 1.0f, 0.0f) },
                            16.0f, 1.0f);

    const int iw = juce::jmax (card.getWidth() - 2 * sideMargin, 0);
    // Same sums as in resized, so the title lines up with the text box's left edge.
    const int hh = juce::jmin (juce::jmax (card.getHeight(), 0), headerHeight);
    g.setColour (Palette::text);
    g.setFont (uiFont (18.0f, true));
    g.drawText (title, card.getX() + sideMargin, card.getY(), iw, hh, juce::Justification::centredLeft, true);
}

void HelpOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside the card that reach the overlay itself change nothing.
    if (! getCardBounds().contains (e.getPosition()))
        setVisible (false);
}

bool HelpOverlay::keyPressed (const juce::KeyPress& key)
{
    return closeOverlayOnEscape (*this, key);
}

} // namespace kestralum
