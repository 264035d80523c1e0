#pragma once

#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

    juce::Rectangle<int> getCardBounds() const;
    const juce::String& getTitleText() const noexcept { return title; }
    const juce::TextEditor& getGuideText() const noexcept { return guideText; }

private:
    juce::String title;
    juce::TextEditor guideText;
    IconButton closeButton { IconButton::close, "Close", true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};

} // namespace kestralum
