#pragma once

#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum
{

// The user guide of the current interface language in a scrolling card over the canvas.
// Closes with its close button, a click outside the card, or Escape.
class HelpOverlay : public juce::Component
{
public:
    HelpOverlay();

    // Reloads the guide (so a language change shows at the next show) and shows it.
    void show();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void visibilityChanged() override;

    juce::Rectangle<int> getCardBounds() const;
    const juce::String& getTitleText() const noexcept { return title; }
    // The guide's text box exists only while the overlay is shown, or null.
    const juce::TextEditor* getGuideText() const noexcept { return guideText.get(); }

private:
    juce::String title;
    // A text editor makes the framework poll the mouse for as long as it exists, so an
    // overlay that is not shown holds none.
    std::unique_ptr<juce::TextEditor> guideText;
    IconButton closeButton { IconButton::close, "Close", true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};

} // namespace kestralum
