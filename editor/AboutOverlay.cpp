/*
 * Builds and paints a fixed-size about card centred in the component over a dimmed backdrop, with
 * the product name, long name, a tagline, the version line and two link rows. show makes it
 * visible, brings it forward, lays out the links and takes keyboard focus. The close button and a
 * click outside the card hide it, and keys go to closeOverlayOnEscape. Painted row labels and the
 * link buttons use the same card-relative offsets, so they line up.
 */
#include "editor/AboutOverlay.h"

#include "editor/OverlayKeys.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

namespace kestralum
{

namespace
{
    const char* const productVersion = "1.1.0";
    const char* const productLongName =
        "Key-aware Expressive Spectral Tuner with Resynthesis, Arpeggiator, Layers, Unison and Modulation";
    const char* const websiteText = "www.quillfern.com";
    const char* const websiteUrl = "https://www.quillfern.com/kestralum";
    const char* const supportText = "support@quillfern.com";
    const char* const supportUrl = "mailto:support@quillfern.com";
    const char* const copyrightNotice = "\xc2\xa9 2026 QUILLFERN.";

    // Links draw their own text in the accent colour, left-aligned so they start where a row's
    // value column would.
    void setUpLink (juce::HyperlinkButton& link, const juce::String& text, const juce::String& url)
    {
        link.setButtonText (text);
        link.setURL (juce::URL (url));
        link.setColour (juce::HyperlinkButton::textColourId, Palette::accent);
        link.setJustificationType (juce::Justification::centredLeft);
    }
} // namespace

AboutOverlay::AboutOverlay()
{
    setUpLink (websiteLink, websiteText, websiteUrl);
    setUpLink (supportLink, supportText, supportUrl);
    closeButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (websiteLink);
    addAndMakeVisible (supportLink);
    addAndMakeVisible (closeButton);

    setWantsKeyboardFocus (true);
    setVisible (false);
}

juce::String AboutOverlay::versionText()
{
    // The number is substituted into the translated pattern, so a translation can place {version}
    // anywhere.
    return trWith ("Version {version}", { { "version", productVersion } });
}

juce::Rectangle<int> AboutOverlay::getCardBounds() const
{
    // For example, an 800 × 600 overlay puts the 480 × 364 card at (160, 118).
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void AboutOverlay::show()
{
    setVisible (true);
    toFront (true);
    // Becoming visible does not change the size, so resized is called directly to place the links
    // for the current card position.
    resized();
    grabKeyboardFocus();
}

void AboutOverlay::resized()
{
    const auto card = getCardBounds();
    // Offsets are from the card's corner: the 30-px close button ends 16 px from the right edge,
    // and the links at 195 and 221 match the 26-px rows paint draws from 195.
    closeButton.setBounds (card.getX() + 434, card.getY() + 14, 30, 30);
    websiteLink.setBounds (card.getX() + 128, card.getY() + 195, 320, 26);
    supportLink.setBounds (card.getX() + 128, card.getY() + 221, 320, 26);
    websiteLink.setFont (uiFont (13.5f), false, juce::Justification::centredLeft);
    supportLink.setFont (uiFont (13.5f), false, juce::Justification::centredLeft);
}

void AboutOverlay::paintRow (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                             const juce::String& value)
{
    // Clamped to the space left, so a short area gives a shorter row instead of a negative height.
    auto row = area.removeFromTop (juce::jmin (26.0f, area.getHeight()));
    const auto labelArea = row.removeFromLeft (juce::jmin (96.0f, row.getWidth()));

    g.setFont (uiFont (13.5f));
    g.setColour (Palette::textSecondary);
    g.drawText (label, labelArea, juce::Justification::centredLeft, false);
    g.setColour (Palette::text);
    g.drawText (value, row, juce::Justification::centredLeft, true);
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background.withAlpha ((juce::uint8) 0x99));

    const auto card = getCardBounds();
    const auto x0 = (float) card.getX(), y0 = (float) card.getY();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (card.toFloat(), 16.0f);
    g.setColour (Palette::frameLine);
    // Inset half a pixel and shrunk by one so the 1-px stroke falls inside the card's own pixels.
    g.drawRoundedRectangle ({ x0 + 0.5f, y0 + 0.5f, cardWidth - 1.0f, cardHeight - 1.0f }, 16.0f, 1.0f);

    // Each removeFromTop moves down from here: 34 px name, 34 long name, 22 tagline, 22 version,
    // 16 gap, 1 divider.
    juce::Rectangle<float> content { x0 + 32.0f, y0 + 26.0f, 416.0f, 312.0f };

    g.setColour (Palette::text);
    g.setFont (uiFont (26.0f, true));
    g.drawText ("KESTRALUM", content.removeFromTop (34.0f), juce::Justification::centredLeft, false);

    g.setColour (Palette::accent);
    g.setFont (uiFont (12.5f));
    g.drawFittedText (tr (productLongName), content.removeFromTop (34.0f).toNearestInt(), juce::Justification::topLeft, 2,
                      1.0f);

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (13.5f));
    g.drawText (tr ("Creative tuning and vocoder."), content.removeFromTop (22.0f), juce::Justification::centredLeft,
                false);
    g.drawText (versionText(), content.removeFromTop (22.0f), juce::Justification::centredLeft, false);

    content.removeFromTop (16.0f);
    g.setColour (Palette::frameLine);
    g.fillRect (content.removeFromTop (1.0f));

    // The rows sit level with the two links, which draw the values.
    juce::Rectangle<float> rows { x0 + 32.0f, y0 + 195.0f, 416.0f, 52.0f };
    paintRow (g, rows, tr ("Website"), {});
    paintRow (g, rows, tr ("Support"), {});

    g.setColour (Palette::textSecondary);
    g.setFont (uiFont (12.0f));
    g.drawText (juce::String::fromUTF8 (copyrightNotice) + " " + tr ("All rights reserved."),
                juce::Rectangle<float> (x0 + 32.0f, y0 + 312.0f, 416.0f, 30.0f), juce::Justification::centredLeft,
                true);
}

void AboutOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside the card that miss the links and button land here too and leave it open.
    if (! getCardBounds().contains (e.getPosition()))
        setVisible (false);
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    return closeOverlayOnEscape (*this, key);
}

} // namespace kestralum
