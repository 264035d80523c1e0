#pragma once

#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// The about card over the canvas: product name, subtitle, version and the maker's links.
// Closes with its close button, a click outside the card, or Escape.
class AboutOverlay : public juce::Component
{
public:
    static constexpr int cardWidth = 480;
    static constexpr int cardHeight = 364;

    AboutOverlay();

    void show();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    juce::Rectangle<int> getCardBounds() const;

    // The version line as the card shows it.
    static juce::String versionText();

private:
    void paintRow (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                   const juce::String& value);

    juce::HyperlinkButton websiteLink;
    juce::HyperlinkButton supportLink;
    IconButton closeButton { IconButton::close, "Close", true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};

} // namespace kestralum
