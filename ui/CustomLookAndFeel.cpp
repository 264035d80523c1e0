/*
 * Draws the controls in this program's own style by overriding JUCE LookAndFeel hooks: glass boxes
 * for buttons and combo boxes, three toggle styles chosen by component properties, an arc-and-knob
 * rotary slider, and word-wrapped tooltips. Colours come from Palette and from the accent
 * inherited through findAccentColour, and focus frames appear only while showFocusFrames is set.
 * The default constructor runs applySkin and setInterfaceLanguage before copying Palette colours
 * into the colour table, while the PaletteOnly constructor touches no settings. Tooltip sizing and
 * drawing both wrap text through layOutTooltip, so the measured and drawn lines agree.
 */
#include "ui/CustomLookAndFeel.h"

#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"
#include "ui/UiSettings.h"

#include <cmath>

namespace kestralum
{

namespace
{
    // Style flags read with hasStyleFlag; a component with none of them set gets the default look.
    const juce::Identifier bipolarProperty { "bipolar" };
    const juce::Identifier switchProperty { "switch" };
    const juce::Identifier chipProperty { "chip" };
    const juce::Identifier flatProperty { "flat" };

    // What captions need against what is behind them.
    constexpr double offChipContrast = 3.0;
    // The contrast asked of readableOnGlass for an off chip's rim, lower than the 3.0 its caption
    // needs.
    constexpr double offChipRimContrast = 1.7;

    // Insets by half a pixel so a 1 px stroke covers whole pixels; width and height shrink by one
    // and never go negative, so 40x20 gives (0.5, 0.5, 39, 19).
    juce::Rectangle<float> insetOutline (int width, int height)
    {
        return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
    }

    // Angles are counted as addCentredArc counts them, 0 at 12 o'clock and clockwise, and the
    // stroke ends are rounded.
    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
    : settings (getUiSettings())
{
    // A stored skin index outside 0..kNumSkins-1 is clamped into range before applySkin sees it.
    applySkin (juce::jlimit (0, kNumSkins - 1, settings->getSkin()));
    setInterfaceLanguage (settings->getLanguage());
    applyPaletteColours();
}

// Sets the palette colours only; no settings, skin or language are read.
CustomLookAndFeel::CustomLookAndFeel (PaletteOnly)
{
    applyPaletteColours();
}

CustomLookAndFeel::~CustomLookAndFeel()
{
    settings.reset();
}

// Copies Palette colours into the colour IDs that stock JUCE components and this class's own
// drawing read; selection highlights use the selection colour at partial alpha.
void CustomLookAndFeel::applyPaletteColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textSecondary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::selection.withAlpha ((juce::uint8) 0x73));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::arrowColourId, Palette::textSecondary);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::TextEditor::backgroundColourId, Palette::panel);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::outlineColourId, Palette::outline);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
    setColour (juce::TextEditor::highlightColourId, Palette::selection.withAlpha ((juce::uint8) 0x80));
    setColour (juce::CaretComponent::caretColourId, Palette::accent);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::outline);
    setColour (juce::TextButton::buttonColourId, Palette::panel);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::panel);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::ScrollBar::thumbColourId, Palette::textDim);
}

//==============================================================================
void CustomLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool)
{
    // The thumb spans the full cross-width and runs along the bar from thumbStartPosition.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<float> ((float) x, (float) thumbStartPosition, (float) width, (float) thumbSize)
                           : juce::Rectangle<float> ((float) thumbStartPosition, (float) y, (float) thumbSize, (float) height);

    // Shrinks the thumb by 1.5 px on every side, never below zero size.
    const juce::Rectangle<float> inset { thumb.getX() + 1.5f, thumb.getY() + 1.5f,
                                         juce::jmax (thumb.getWidth() - 3.0f, 0.0f),
                                         juce::jmax (thumb.getHeight() - 3.0f, 0.0f) };

    g.setColour (Palette::textDim.withAlpha (isMouseOver ? 0.8f : 0.45f));
    g.fillRoundedRectangle (inset, 3.0f);
}

int CustomLookAndFeel::getDefaultScrollbarWidth() { return 8; }

//==============================================================================
void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Flat buttons draw no background, only their text.
    if (hasStyleFlag (button, flatProperty))
        return;

    const auto h = (float) button.getHeight();
    // The corner radius grows with height up to 10: a 21 px button gets 6, a 40 px one 10. Hover
    // and press both draw the brighter box.
    drawGlassBox (g, insetOutline (button.getWidth(), button.getHeight()),
                  juce::jmin (0.3f * (h - 1.0f), 10.0f),
                  shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Font size is 55% of the button height, capped at 15, so a 24 px button gets 13.2.
    return uiFont (juce::jmin (0.55f * (float) buttonHeight, 15.0f), true);
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Disabled buttons ignore their own text colour and use the dim palette text.
    g.setColour (button.isEnabled() ? button.findColour (juce::TextButton::textColourOffId) : Palette::textDim);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                juce::Justification::centred, false);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto accent = findAccentColour (&button, Palette::accent);
    const auto on = button.getToggleState();
    // The inner box is inset 1 px on every side.
    const auto iw = (float) juce::jmax (button.getWidth() - 2, 0);
    const auto ih = (float) juce::jmax (button.getHeight() - 2, 0);
    const juce::Rectangle<float> inner { 1.0f, 1.0f, iw, ih };

    // A chip flag takes precedence over a switch flag; a toggle with neither gets the pill style.
    if (hasStyleFlag (button, chipProperty))
    {
        // Chips show their state even when disabled.
        g.setColour (on ? accent.withAlpha ((juce::uint8) 0x47) : Palette::frameFill);
        g.fillRoundedRectangle (inner, 7.0f);
        // Off, the rim alone shows the box: on a light skin's glass the frame line is near white.
        g.setColour (on ? accent : readableOnGlass (Palette::frameLine, offChipRimContrast));
        g.drawRoundedRectangle (inner, 7.0f, 1.0f);

        // Off, the caption is still a caption: it must read on the chip's fill over the card's,
        // wherever the backdrop's brightest ribbon shows through the glass behind them.
        g.setColour (on ? Palette::text
                        : readableOnGlass (Palette::textSecondary, offChipContrast, { Palette::frameFill, Palette::frameFill }));
        g.setFont (uiFont (11.5f, on));
        g.drawText (button.getButtonText(), inner, juce::Justification::centred, true);
    }
    else if (hasStyleFlag (button, switchProperty))
    {
        // The track is at most 18 px tall and centred vertically: a 30 px button has ih 28, so the
        // track starts at y = 1 + 5.
        const auto th = juce::jmin (18.0f, ih);
        const juce::Rectangle<float> track { 1.0f, 1.0f + (ih - th) / 2.0f, iw, th };

        g.setColour (on ? accent.withAlpha ((juce::uint8) 0xa6) : Palette::frameFill);
        g.fillRoundedRectangle (track, th / 2.0f);
        g.setColour (Palette::frameLine);
        g.drawRoundedRectangle (track, th / 2.0f, 1.0f);

        // The knob is 4 px smaller than the track, leaving a 2 px gap, and it sits at the right
        // end when on.
        const auto diameter = th - 4.0f;
        const auto knobX = on ? track.getRight() - 2.0f - diameter : track.getX() + 2.0f;
        g.setColour (on ? juce::Colours::white : Palette::textSecondary);
        g.fillEllipse (knobX, track.getY() + 2.0f, diameter, diameter);
    }
    else
    {
        // The dot diameter is 42% of the inner height, at most 7.
        const auto d = juce::jmin (0.42f * ih, 7.0f);
        juce::Rectangle<float> textArea;

        if (on)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle (inner, ih / 2.0f);
            g.setColour (accent);
            g.drawRoundedRectangle (inner, ih / 2.0f, 1.0f);
            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre ({ ih / 2.0f + 3.0f, ih / 2.0f + 1.0f }));

            // c marks where the dot's space ends, and the text starts 2 px after it: for ih 18, d
            // is 7 and c is 15, so the text starts at 17.
            const auto c = d + ih / 2.0f - 1.0f;
            textArea = { c + 2.0f, 1.0f, juce::jmax (juce::jmax (iw + 1.0f - c, 0.0f) - 4.0f, 0.0f), ih };
        }
        else
        {
            // The hover highlight shows only in the off state; the on pill is drawn the same
            // either way.
            drawGlassBox (g, inner, ih / 2.0f, shouldDrawButtonAsHighlighted);
            textArea = { 5.0f, 1.0f, juce::jmax (iw - 8.0f, 0.0f), ih };
        }

        g.setColour (! button.isEnabled() ? Palette::textDim : (on ? Palette::text : Palette::textSecondary));
        // The starting size is 62% of the inner height, capped at 12, before fitFontToWidth
        // adjusts it to the text area's width.
        g.setFont (fitFontToWidth (button.getButtonText(), textArea.getWidth(),
                                   juce::jmin (0.62f * ih, 12.0f), false, 8.0f));
        g.drawText (button.getButtonText(), textArea, juce::Justification::centred, true);
    }

    // Drawn after whichever of the three styles was painted, around the 1 px-inset outline.
    if (showFocusFrames && button.hasKeyboardFocus (false))
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle ({ 0.5f, 0.5f, iw + 1.0f, ih + 1.0f }, ih / 2.0f, 1.0f);
    }
}

//==============================================================================
void CustomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::popupOutline);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font CustomLookAndFeel::getPopupMenuFont() { return uiFont (13.0f); }

//==============================================================================
void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto accent = findAccentColour (&box, Palette::accent);
    const auto area = insetOutline (width, height);

    // isMouseOver(true) also counts the mouse over a child such as the text label, so hovering the
    // label highlights the box.
    drawGlassBox (g, area, 9.0f, box.isMouseOver (true));

    // hasKeyboardFocus(true) also counts focus held by a child, such as an editable label.
    if (showFocusFrames && box.hasKeyboardFocus (true))
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (area, 9.0f, 1.0f);
    }

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    // The chevron is 7 px wide, placed 7 to 14 px from the right edge and centred vertically.
    juce::Path chevron;
    chevron.startNewSubPath (w - 14.0f, midY - 1.5f);
    chevron.lineTo (w - 10.5f, midY + 2.0f);
    chevron.lineTo (w - 7.0f, midY - 1.5f);

    g.setColour (box.isEnabled() ? accent.withAlpha ((juce::uint8) 0xe6) : Palette::textDim);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The font is 56% of the box height, capped at 12.
    return uiFont (juce::jmin (0.56f * (float) box.getHeight(), 12.0f));
}

void CustomLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 6 px in and ends 16 px before the right edge, clear of the chevron that
    // begins 14 px from it.
    label.setBounds (6, 0, box.getWidth() - 22, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    // The font is 70% of the label height, capped at 13.
    return uiFont (juce::jmin (0.7f * (float) label.getHeight(), 13.0f));
}

//==============================================================================
void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float position, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto accent = findAccentColour (&slider, Palette::accent);
    const auto enabled = slider.isEnabled();
    const auto hot = slider.isMouseOverOrDragging();
    const auto bipolar = hasStyleFlag (slider, bipolarProperty);

    // The square's side is the smaller of width and height less 4, centred in the bounds reduced
    // by 2; r is half of it.
    const auto s = (float) juce::jmax (juce::jmin (width - 4, height - 4), 0);
    const auto square = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height)
                            .reduced (2.0f)
                            .withSizeKeepingCentre (s, s);
    const auto r = s / 2.0f;
    const auto cx = square.getCentreX();
    const auto cy = square.getCentreY();

    // The arc thickness is 13% of the radius, at least 2 px, and ra puts the stroke's outer edge
    // on the square. For example, r = 30 gives t = 3.9 and ra = 28.05.
    const auto t = juce::jmax (0.13f * r, 2.0f);
    const auto ra = r - t / 2.0f;
    const auto a = startAngle + position * (endAngle - startAngle);

    g.setColour (Palette::outline);
    strokeArc (g, cx, cy, ra, startAngle, endAngle, t);

    // Bipolar sliders fill from the midpoint angle, so the value arc grows in either direction
    // from the centre.
    const auto from = bipolar ? (startAngle + endAngle) / 2.0f : startAngle;

    // Nothing is filled when the value angle lies within 0.001 rad of the fill's start.
    if (std::abs (a - from) > 0.001f)
    {
        const auto c = enabled ? accent : Palette::textDim;
        // A faint stroke 2.6 times as wide is drawn under the solid one as a glow.
        g.setColour (c.withAlpha ((juce::uint8) 0x2e));
        strokeArc (g, cx, cy, ra, juce::jmin (a, from), juce::jmax (a, from), 2.6f * t);
        g.setColour (c);
        strokeArc (g, cx, cy, ra, juce::jmin (a, from), juce::jmax (a, from), t);
    }

    // The knob sits 2.1 arc thicknesses inside the radius: r = 30 gives R = 21.81.
    const auto R = r - 2.1f * t;

    // The shadow is 1 px larger than the knob on each side and shifted down by 0.5 px.
    g.setColour (Palette::shadow);
    g.fillEllipse (cx - R - 1.0f, cy - R + 0.5f, 2.0f * R + 2.0f, 2.0f * R + 2.0f);

    // A radial gradient runs from a highlight point up and left of centre out to the lower right,
    // and hovering brightens its inner colour.
    g.setGradientFill (juce::ColourGradient (hot ? Palette::knobBody.brighter (0.15f) : Palette::knobBody,
                                             cx - 0.24f * R, cy - 0.42f * R,
                                             Palette::knobBodyDark, cx + R, cy + R, true));
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    g.setColour (Palette::frameLine);
    g.drawEllipse (cx - R + 0.5f, cy - R + 0.5f, 2.0f * R - 1.0f, 2.0f * R - 1.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.fillEllipse (juce::Rectangle<float> (0.92f * R, 0.52f * R).withCentre ({ cx - 0.22f * R, cy - 0.42f * R }));

    // The pointer runs from 28% to 86% of R along angle a. x uses sin and y uses minus cos because
    // angles start at 12 o'clock and run clockwise.
    const auto sinA = std::sin (a);
    const auto cosA = std::cos (a);
    g.setColour (enabled ? Palette::text : Palette::textDim);
    g.drawLine (cx + 0.28f * R * sinA, cy - 0.28f * R * cosA, cx + 0.86f * R * sinA, cy - 0.86f * R * cosA,
                juce::jmax (0.07f * r, 1.6f));

    if (showFocusFrames && slider.hasKeyboardFocus (false))
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (square.reduced (0.5f), 1.0f);
    }
}

//==============================================================================
juce::Rectangle<int> CustomLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // This is the text's width as one line at 12.5; adding 18 px of padding and capping at 360 and
    // at the parent's width gives the box width.
    const auto tw = (int) std::ceil (uiFont (12.5f).getStringWidthFloat (tipText));
    const auto width = juce::jmin (tw + 18, 360, juce::jmax (parentArea.getWidth(), 0));

    // As many 16 px lines as the text needs when wrapped, so it is drawn at full size;
    // only a screen too short to hold them cuts the tip.
    const auto lines = layOutTooltip (tipText, width).getNumLines();
    // Three wrapped lines give 3 × 16 + 10 = 58 px; at least one line is always counted, and the
    // height never exceeds the parent's.
    const auto height = juce::jmin (juce::jmax (1, lines) * 16 + 10, juce::jmax (parentArea.getHeight(), 0));

    // The tip goes left of the cursor on the parent's right half and right of it on the left half,
    // and above or below in the same way; constrainedWithin then keeps the box inside parentArea.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - width - 12 : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - height - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
}

juce::TextLayout CustomLookAndFeel::layOutTooltip (const juce::String& text, int width)
{
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (text, uiFont (12.5f), Palette::text);

    juce::TextLayout layout;
    // Wraps to the width less 16 px, matching the 8 px side margins drawTooltip uses; the wrap
    // width is at least 1 px.
    layout.createLayout (attributed, (float) juce::jmax (width - 16, 1));
    return layout;
}

void CustomLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (Palette::popupOutline);
    g.drawRoundedRectangle (insetOutline (width, height), 4.0f, 1.0f);

    // Wrapped exactly as getTooltipBounds measured it, so every line it counted fits.
    const auto layout = layOutTooltip (text, width);
    // Leaves 8 px margins at the sides and 4 px at the top and bottom.
    const auto area = juce::Rectangle<float> (8.0f, 4.0f, (float) juce::jmax (width - 16, 0), (float) juce::jmax (height - 8, 0));
    const juce::Graphics::ScopedSaveState saved (g);
    // Clipping keeps lines beyond a cut height inside the box; the graphics state is restored when
    // saved goes out of scope.
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    // The text block is centred vertically in the area.
    layout.draw (g, area.withSizeKeepingCentre (area.getWidth(), layout.getHeight()));
}

} // namespace kestralum
