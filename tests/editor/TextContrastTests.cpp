/*
 * Renders the editor in every skin at twice the pixel density and checks that each piece of text
 * contrasts enough with what is drawn behind it. collectHost and collectControls walk the section
 * hosts and the component tree. They build TextBox records in editor coordinates, each narrowed to
 * the width of the text actually drawn and paired with the ratio it must reach. Each test then
 * scales those boxes by renderScale, measures them on one snapshot with measureContrast, and
 * gathers every shortfall before reporting, so one run lists all of them. The interface settings
 * are reset before and after each test, so the chosen skin does not carry into other tests. The
 * last test samples single pixels around each note chip instead, to check that the chip's box
 * shows against the card.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/ModuleCard.h"
#include "editor/ModuleRack.h"
#include "editor/SectionHost.h"
#include "editor/SourceBar.h"
#include "tests/support/Contrast.h"
#include "tests/support/EditorFixture.h"
#include "ui/ChoiceControl.h"
#include "ui/Palette.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/UiFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// The measure: the editor at its smallest size (1080 x 675) is rendered at twice the
// pixel density, so the cores of the glyphs are solid. For each text's box the
// background is the per-channel median of the box's pixels (glyphs cover only a part
// of it) and the text colour is the box's pixel of the highest contrast against that
// background. Contrast is the WCAG 2 ratio (L1 + 0.05) / (L2 + 0.05) of their relative
// luminances. Controls dimmed on purpose (disabled, or faded with a switched-off
// section) are left out.
constexpr float renderScale = 2.0f;
// Captions, labels and chips must reach 3:1 and values, statuses and choices 4.5:1, the two WCAG 2
// AA levels.
constexpr float captionMinimum = 3.0f;
constexpr float valueMinimum = 4.5f;

using test::measureContrast;

// One text to measure. what names it in failure messages, box is its area at scale 1, and minimum
// is the ratio it has to reach.
struct TextBox
{
    juce::String what;
    juce::Rectangle<int> box; // in the editor's coordinates
    float minimum;
};

// Adds a box for each non-empty section status and each label of a SectionHost; where prefixes
// every description so a failure says which panel or card it came from.
void collectHost (std::vector<TextBox>& boxes, KestralumAudioProcessorEditor& editor, const SectionHost& host,
                  const juce::String& where)
{
    // Host coordinates become editor coordinates, and the result is rounded outward so a
    // fractional text width never trims the last glyph column.
    const auto toEditor = [&] (juce::Rectangle<float> r) { return editor.getLocalArea (&host, r).getSmallestIntegerContainer(); };

    for (const auto& section : host.sections)
    {
        // A section with no status draws no status text, so there is nothing to measure.
        if (section.statusText.isNotEmpty())
        {
            const auto font = SectionHost::statusFont();
            auto box = SectionHost::statusBox (section);
            // Keeping the left edge, the box shrinks to the string's width so the median
            // background comes from around the glyphs rather than empty space; a 200 px status box
            // holding a 90 px string becomes 90 px wide.
            box.setWidth (std::min (box.getWidth(), font.getStringWidthFloat (section.statusText)));
            // With a statusArea the box is resized about its centre to the string's full width.
            // After the narrowing above this changes nothing for a shorter string, and it widens a
            // longer one equally on both sides.
            if (! section.statusArea.isEmpty())
                box = box.withSizeKeepingCentre (font.getStringWidthFloat (section.statusText), box.getHeight());
            // Statuses are held to the value level, 4.5:1.
            boxes.push_back ({ where + " status \"" + section.statusText + "\"", toEditor (box), valueMinimum });
        }
    }

    for (const auto& label : host.labels)
    {
        // The width is taken of the translated text, since that is what the label draws, and the
        // box never grows past the label's own bounds.
        const auto width = SectionHost::labelFont().getStringWidthFloat (tr (label.text));
        boxes.push_back ({ where + " label \"" + tr (label.text) + "\"",
                           toEditor (label.bounds.toFloat().withWidth (std::min ((float) label.bounds.getWidth(), width))),
                           captionMinimum });
    }
}

// Walks the tree depth first. A rotary knob adds a caption box and a value box, a chip toggle and
// a choice each add one, and any other component adds nothing itself but still has its children
// walked.
void collectControls (std::vector<TextBox>& boxes, KestralumAudioProcessorEditor& editor, juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        // Disabled controls, and those a switched-off section fades, are dimmed on purpose.
        if (! child->isVisible() || ! child->isEnabled() || child->getAlpha() < 1.0f || child->getWidth() <= 0)
            continue;

        // Maps a rectangle from the child's coordinates into the editor's.
        const auto toEditor = [&] (juce::Rectangle<int> r) { return editor.getLocalArea (child, r); };

        if (auto* rotary = dynamic_cast<RotaryControl*> (child))
        {
            const int w = rotary->getWidth();
            const int top = rotary->getCaptionTop();
            // A label area of 24 px or less selects the compact sizes below for fonts and row
            // heights.
            const bool compact = rotary->getLabelArea() <= 24;
            // The caption row is the space from the caption top to the bottom, never negative and
            // capped at 12 px compact or 14 px otherwise.
            const int ch = std::min (std::max (0, rotary->getHeight() - top), compact ? 12 : 14);
            const auto caption = rotary->getCaption().toUpperCase();
            // The value text is formatted by the knob itself, as it is shown.
            const auto value = rotary->getKnob().getTextFromValue (rotary->getKnob().getValue());
            const auto narrow = [&] (const juce::String& text, float size, bool bold, int y, int h)
            {
                // The text width is rounded up, with 2 px of margin.
                const int tw = (int) std::ceil (uiFont (size, bold).getStringWidthFloat (text)) + 2;
                // The text is centred and never wider than the knob: with w = 60 and tw = 40 the
                // box is x 10, width 40; with tw = 80 it is x 0, width 60.
                return juce::Rectangle<int> ((w - std::min (w, tw)) / 2, y, std::min (w, tw), h);
            };
            boxes.push_back ({ "knob caption " + caption, toEditor (narrow (caption, compact ? 10.0f : 11.0f, false, top, ch)),
                               captionMinimum });
            // The value row starts right under the caption row, in bold at 11.5 or 13 pt, 12 or 16
            // px high.
            boxes.push_back ({ "knob value " + caption, toEditor (narrow (value, compact ? 11.5f : 13.0f, true, top + ch, compact ? 12 : 16)),
                               valueMinimum });
        }
        else if (auto* toggle = dynamic_cast<ToggleControl*> (child))
        {
            // Only toggles carrying the chip property are measured. The inset of 4 by 6 px keeps
            // the rim out of the median, and the state is named because on and off chips are drawn
            // differently.
            if (toggle->getProperties()["chip"])
                boxes.push_back ({ "chip " + toggle->getButtonText() + (toggle->getToggleState() ? " (on)" : " (off)"),
                                   toEditor (toggle->getLocalBounds().reduced (4, 6)), captionMinimum });
        }
        else if (auto* choice = dynamic_cast<ChoiceControl*> (child))
        {
            // The measured area is the box inset 6 px at the left, 22 px at the right and 3 px top
            // and bottom, clamped at zero for tiny boxes.
            auto& box = choice->getBox();
            boxes.push_back ({ "choice " + box.getText(),
                               editor.getLocalArea (&box, juce::Rectangle<int> (6, 3, std::max (0, box.getWidth() - 28), std::max (0, box.getHeight() - 6))),
                               valueMinimum });
        }

        // Recursion runs after the checks, so a hidden, disabled or faded component also drops its
        // whole subtree.
        collectControls (boxes, editor, *child);
    }
}

} // namespace

// Measures captions, values, statuses, labels, chips and choices in every skin, with warnings
// showing, at the smallest window, in two layouts.
TEST (TextContrast, EveryTextStandsOutFromWhatIsBehindItInEverySkin)
{
    // The reset gives default settings to change the skin on, and the second reset at the end
    // restores them for other tests.
    auto settings = resetInterfaceSettings();
    std::vector<juce::String> failures;
    int measured = 0;

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // A fresh processor and editor are built after each skin is set.
        auto processor = makeEditorProcessor (true);
        // Warnings showing: a layer that needs a chord, the vocoder silent, no LFO destination.
        setParameter (*processor, "laOn", 1.0f);
        setParameter (*processor, "laNote", 1.0f);
        setParameter (*processor, "noteD", 0.0f); // one note switch off
        KestralumAudioProcessorEditor editor (*processor);
        // 1080 x 675 is the smallest size, where text has the least room.
        editor.setSize (1080, 675);

        // The two layouts bring the tune and layer A cards, then the synth and modulation cards,
        // into view.
        for (const auto* layout : { "tune:1,layerA:1", "synth:1,modulation:1" })
        {
            editor.getModuleRack()->applyLayoutString (layout);
            tickEditor (editor, 2);

            std::vector<TextBox> boxes;
            collectHost (boxes, editor, editor.getCanvas(), "panel");
            // Collapsed cards do not show their content, so only open cards are walked.
            for (auto* card : editor.getModuleRack()->getCards())
                if (! card->isCollapsed())
                    collectHost (boxes, editor, card->content, "card " + card->key);
            collectControls (boxes, editor, editor);

            // One snapshot per layout serves every box; at renderScale 2 it is 2160 x 1350 pixels.
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, renderScale);
            for (const auto& box : boxes)
            {
                const auto scaled = (box.box.toFloat() * renderScale).getSmallestIntegerContainer();
                // A box under 2 pixels either way holds too few pixels for a median and a peak, so
                // it is skipped and not counted.
                if (scaled.getWidth() < 2 || scaled.getHeight() < 2)
                    continue;
                const auto m = measureContrast (image, scaled);
                ++measured;
                // The message carries the ratio and both measured colours, so a failure can be
                // traced to a skin and a colour pair.
                if (m.ratio < box.minimum)
                    failures.push_back ("skin " + juce::String (skin) + ", " + box.what + ": " + juce::String (m.ratio, 2)
                                        + ":1 (" + m.text.toDisplayString (false) + " on " + m.background.toDisplayString (false)
                                        + ")");
            }
        }
    }

    resetInterfaceSettings();
    // More than 200 measurements across all skins and layouts must have been taken, so a walk that
    // found nothing cannot pass.
    EXPECT_GT (measured, 200);
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

// Switched-off note chips: wherever the Tune card puts them, over whichever part of the
// backdrop's ribbons, their captions must read. Every note is off, so every chip is measured.
TEST (TextContrast, SwitchedOffNoteChipsReadInEverySkin)
{
    auto settings = resetInterfaceSettings();
    std::vector<juce::String> failures;
    // 21:1 is the highest WCAG ratio, black on white, so any measurement lowers it.
    double lowest = 21.0;

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        auto processor = makeEditorProcessor (true);
        for (const auto* id : { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF", "noteFs", "noteG", "noteGs",
                                "noteA", "noteAs", "noteB" })
            setParameter (*processor, id, 0.0f);
        KestralumAudioProcessorEditor editor (*processor);

        // Both window sizes and both layouts are tried because each moves the chips over other
        // parts of the backdrop.
        for (const auto size : { juce::Point<int> (1080, 675), juce::Point<int> (1440, 900) })
        {
            for (const auto* layout : { "tune:1,layerA:1", "tune:1" })
            {
                editor.setSize (size.x, size.y);
                editor.getModuleRack()->applyLayoutString (layout);
                tickEditor (editor, 2);

                std::vector<TextBox> boxes;
                collectControls (boxes, editor, editor);
                const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, renderScale);
                int chips = 0;

                for (const auto& box : boxes)
                {
                    // The boxes come from the general walk; everything but the chips is ignored
                    // here.
                    if (! box.what.startsWith ("chip"))
                        continue;
                    ++chips;
                    const auto m = measureContrast (image, (box.box.toFloat() * renderScale).getSmallestIntegerContainer());
                    lowest = std::min (lowest, m.ratio);
                    if (m.ratio < captionMinimum)
                        failures.push_back ("skin " + juce::String (skin) + ", " + juce::String (size.x) + " wide, " + layout
                                            + ", " + box.what + ": " + juce::String (m.ratio, 2) + ":1 ("
                                            + m.text.toDisplayString (false) + " on " + m.background.toDisplayString (false) + ")");
                }
                // All twelve note chips must have been found in every size and layout.
                EXPECT_EQ (chips, 12) << layout;
            }
        }
    }

    resetInterfaceSettings();
    // The lowest ratio is printed even when everything passes, to show the margin left above 3:1.
    std::printf ("switched-off note chips: lowest contrast %.2f:1\n", lowest);
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

// A switched-off note chip is still a box: its rim or its fill stands out from the card around
// it, in every skin, wherever the chips sit over the backdrop.
TEST (TextContrast, SwitchedOffNoteChipsShowTheirBoxInEverySkin)
{
    // 1.5:1 is required between the rim or fill and the card just outside.
    constexpr double boxMinimum = 1.5;
    auto settings = resetInterfaceSettings();
    std::vector<juce::String> failures;

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        auto processor = makeEditorProcessor (true);
        for (const auto* id : { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF", "noteFs", "noteG", "noteGs",
                                "noteA", "noteAs", "noteB" })
            setParameter (*processor, id, 0.0f);
        KestralumAudioProcessorEditor editor (*processor);
        // The lowest ratio is kept per skin and printed after both sizes.
        double lowest = 21.0;

        for (const auto size : { juce::Point<int> (1080, 675), juce::Point<int> (1440, 900) })
        {
            editor.setSize (size.x, size.y);
            editor.getModuleRack()->applyLayoutString ("tune:1,layerA:1");
            tickEditor (editor, 2);
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, renderScale);
            int chips = 0;

            // The control catalogue is searched rather than the tree, so each chip is found by key
            // whether or not collectControls would reach it.
            for (const auto& [key, control] : editor.getControlCatalogue().getControlsByKey())
            {
                auto* chip = dynamic_cast<ToggleControl*> (control);
                if (chip == nullptr || ! chip->getProperties()["chip"])
                    continue;
                // A chip counts as shown only when it and every ancestor up to the editor are
                // visible.
                bool shown = true;
                for (juce::Component* c = chip; c != nullptr && c != &editor; c = c->getParentComponent())
                    shown = shown && c->isVisible();
                if (! shown)
                    continue;
                ++chips;
                // In the editor's pixels at the render scale: just above the chip, its top rim, its fill.
                const auto at = [&] (float x, float y)
                {
                    // A point in the chip's coordinates is mapped to the editor's, scaled by 2 and
                    // rounded to a snapshot pixel.
                    const auto p = (editor.getLocalPoint (chip, juce::Point<float> (x, y)) * renderScale).roundToInt();
                    return image.getPixelAt (p.x, p.y);
                };
                const auto w = (float) chip->getWidth(), h = (float) chip->getHeight();
                // The reference colour is taken 3 px above the chip's top centre, on the card.
                const auto outside = at (w / 2.0f, -3.0f);
                // The chip passes if any one of three samples stands out: the top rim at 0.8 and
                // 1.2 px (pixel rows 1.6 and 2.4 at double density) or the fill 4 px in at
                // mid-height.
                const auto box = std::max ({ test::contrast (at (w / 2.0f, 0.8f), outside),
                                             test::contrast (at (w / 2.0f, 1.2f), outside),
                                             test::contrast (at (4.0f, h / 2.0f), outside) });
                lowest = std::min (lowest, box);
                if (box < boxMinimum)
                    failures.push_back ("skin " + juce::String (skin) + ", " + juce::String (size.x) + " wide, chip "
                                        + key + ": " + juce::String (box, 2) + ":1 against "
                                        + outside.toDisplayString (false));
            }
            // Twelve chips must be shown at each size in this layout.
            EXPECT_EQ (chips, 12) << "skin " << skin;
        }
        std::printf ("skin %d: switched-off note chips, lowest box contrast %.2f:1\n", skin, lowest);
    }

    resetInterfaceSettings();
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

} // namespace kestralum
