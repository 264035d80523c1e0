/*
 * Tests the styling layer. Applying a skin copies fixed colours into the global Palette and
 * derives the rest. A CustomLookAndFeel takes its skin and language from the shared UiSettings and
 * maps Palette colours onto framework colour ids. Accents are inherited up the component tree,
 * fonts shrink to fit a width, tooltips size themselves to their text, and widgets draw according
 * to properties set on them. Skin, palette and language are process-wide, so the fixture resets
 * them around every test; drawing checks paint into images and count or compare pixels.
 */
#include "ui/ComponentStyle.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"
#include "ui/UiSettings.h"


#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace kestralum
{
namespace
{

class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getUiSettings hands out a shared object, so values written here are what a
        // CustomLookAndFeel built later in the test reads.
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        applySkin (0);
        showFocusFrames = false;
    }

    void TearDown() override
    {
        // Tests switch the global skin and language; restoring them keeps the next test from
        // starting with another palette.
        applySkin (0);
        setInterfaceLanguage ("en");
    }

    std::shared_ptr<UiSettings> settings;
};

// Counts pixels within a small distance of a colour (ignoring alpha), in an image drawn over black.
int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 24)
{
    // A pixel counts only if red, green and blue are each within tolerance on their own, so the
    // test is a box around the colour rather than a distance.
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    }

    return count;
}

juce::Image paintOnBlack (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // The black fill gives translucent drawing a known background; passing true paints without the
    // component's own alpha level.
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, true);
    return image;
}

//==============================================================================
struct SkinExpectation
{
    // Expected ARGB values of the five colours a skin supplies directly; the other Palette colours
    // are checked as derived from these.
    int skin;
    juce::uint32 background, accent, accent2, text, blackKey;
};

class SkinPaletteTest : public LookAndFeelTest, public ::testing::WithParamInterface<SkinExpectation>
{
};

TEST_P (SkinPaletteTest, ApplySkinCopiesItsColoursAndDerivesTheRest)
{
    const auto& e = GetParam();
    applySkin (e.skin);

    EXPECT_EQ (currentSkinIndex(), e.skin);
    EXPECT_EQ (Palette::background.getARGB(), e.background);
    EXPECT_EQ (Palette::accent.getARGB(), e.accent);
    EXPECT_EQ (Palette::accent2.getARGB(), e.accent2);
    EXPECT_EQ (Palette::text.getARGB(), e.text);
    EXPECT_EQ (Palette::blackKey.getARGB(), e.blackKey);

    // accent2Light: each channel 255 - (255 - c) / 1.1, truncated.
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) / 1.1); };
    // Example for a channel of 100: 255 - 155 / 1.1 = 114.09, truncated to 114.
    const juce::Colour a2 (e.accent2);
    EXPECT_EQ (Palette::accent2Light.getRed(), lighten (a2.getRed()));
    EXPECT_EQ (Palette::accent2Light.getGreen(), lighten (a2.getGreen()));
    EXPECT_EQ (Palette::accent2Light.getBlue(), lighten (a2.getBlue()));

    // selection lies 35 % of the way from accent2 to accent.
    const juce::Colour a1 (e.accent);
    // Example: accent2 red 100 and accent red 200 give 100 + 0.35 × 100 = 135; the 1.5 tolerance
    // covers rounding to whole channel values.
    EXPECT_NEAR (Palette::selection.getRed(), a2.getRed() + 0.35 * (a1.getRed() - a2.getRed()), 1.5);
    EXPECT_NEAR (Palette::selection.getGreen(), a2.getGreen() + 0.35 * (a1.getGreen() - a2.getGreen()), 1.5);

    // warning and danger are the same in every skin.
    EXPECT_EQ (Palette::warning.getARGB(), 0xffffb347u);
    EXPECT_EQ (Palette::danger.getARGB(), 0xffff3b4eu);
}

INSTANTIATE_TEST_SUITE_P (AllSkins, SkinPaletteTest,
                          ::testing::Values (SkinExpectation { 0, 0xff060a22, 0xff2fd0ff, 0xffb46bff, 0xffeef2ff, 0xff090b16 },
                                             SkinExpectation { 1, 0xff0b0805, 0xffffb46a, 0xff3fd9c8, 0xfffbf3e8, 0xff0c0906 },
                                             SkinExpectation { 2, 0xff16083f, 0xff37a6ff, 0xffd05cff, 0xfff2f4ff, 0xff090820 },
                                             SkinExpectation { 3, 0xffdfe6f8, 0xff3a8df0, 0xff9a6bf0, 0xff20264a, 0xff171a30 }));

TEST_F (LookAndFeelTest, SkinZeroLightAccentMatchesItsKnownValue)
{
    // Passing through skin 2 first makes the return to skin 0 a real switch before the derived
    // colour is read.
    applySkin (2);
    applySkin (0);
    EXPECT_EQ (Palette::accent2Light.getARGB(), 0xffba78ffu);
}

TEST_F (LookAndFeelTest, SkinCounterMovesOnlyOnRealChanges)
{
    const auto before = skinChangeCount();

    // SetUp already applied skin 0, so this is not a change.
    applySkin (0);
    EXPECT_EQ (skinChangeCount(), before);

    applySkin (3);
    EXPECT_EQ (skinChangeCount(), before + 1);
    EXPECT_EQ (currentSkinIndex(), 3);

    applySkin (3);
    EXPECT_EQ (skinChangeCount(), before + 1);

    applySkin (1);
    EXPECT_EQ (skinChangeCount(), before + 2);
}

TEST_F (LookAndFeelTest, SecondLookAndFeelWithTheSameSkinCountsNoChange)
{
    settings->setSkin (2);
    // Constructing a CustomLookAndFeel applies the stored skin; the first construction may count a
    // change, the second finds skin 2 already applied.
    CustomLookAndFeel first;
    const auto count = skinChangeCount();

    CustomLookAndFeel second;
    EXPECT_EQ (skinChangeCount(), count);
    EXPECT_EQ (currentSkinIndex(), 2);
}

TEST_F (LookAndFeelTest, StoredSkinIsClampedAndLanguageApplied)
{
    // Stored values are clamped into the skin range: -3 gives 0 and 9 gives 3.
    const std::pair<int, int> cases[] { { -3, 0 }, { 9, 3 }, { 2, 2 } };

    for (const auto& [stored, expected] : cases)
    {
        settings->setSkin (stored);
        CustomLookAndFeel lookAndFeel;
        EXPECT_EQ (currentSkinIndex(), expected) << "stored " << stored;
    }

    // The stored language is applied on construction in the same way as the skin.
    settings->setLanguage ("ru");
    CustomLookAndFeel russian;
    EXPECT_EQ (interfaceLanguageCode(), "ru");
}

TEST_F (LookAndFeelTest, FrameworkColoursFollowThePalette)
{
    settings->setSkin (1);
    CustomLookAndFeel lookAndFeel;

    // Framework ids take Palette colours; the two highlight ids use selection at fixed alphas of
    // 0x73 and 0x80.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId), Palette::panel);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId),
               Palette::selection.withAlpha ((juce::uint8) 0x73));
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::highlightColourId),
               Palette::selection.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (lookAndFeel.findColour (juce::ScrollBar::thumbColourId), Palette::textDim);

    applySkin (3);
    // applyPaletteColours copies the current Palette into the ids; the expected value is skin 3's
    // background from the table above.
    lookAndFeel.applyPaletteColours();
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xffdfe6f8u);
}

//==============================================================================
TEST_F (LookAndFeelTest, AccentIsInheritedFromTheNearestAncestor)
{
    juce::Component card, group, control;
    // addChildComponent leaves the children invisible; the accent lookup needs only the hierarchy.
    card.addChildComponent (group);
    group.addChildComponent (control);

    // With no accent anywhere up the chain, and for a null component, the fallback passed in is
    // returned.
    EXPECT_EQ (findAccentColour (&control, Palette::accent), Palette::accent);
    EXPECT_EQ (findAccentColour (nullptr, juce::Colours::red), juce::Colours::red);

    setAccentColour (card, juce::Colour (0xff123456));
    EXPECT_EQ (findAccentColour (&control, Palette::accent).getARGB(), 0xff123456u);

    setAccentColour (control, juce::Colour (0x80abcdef));
    // The nearest setting wins and keeps its alpha; group, above control, still sees the card's
    // colour because the lookup only walks upward.
    EXPECT_EQ (findAccentColour (&control, Palette::accent).getARGB(), 0x80abcdefu);
    EXPECT_EQ (findAccentColour (&group, Palette::accent).getARGB(), 0xff123456u);
}

//==============================================================================
TEST_F (LookAndFeelTest, FontFallsBackToAnInstalledFace)
{
    const auto font = uiFont (13.0f);
    // Whatever face uiFont asks for, the result must be one installed on this machine.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (font.getTypefaceName()));
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    // A height of 0 comes back as 0.1.
    EXPECT_FLOAT_EQ (uiFont (0.0f).getHeight(), 0.1f);

    // The semibold face is really heavier: the same text is wider.
    EXPECT_GT (inkWidth ("Vocoder Bands", uiFont (14.0f, true)), inkWidth ("Vocoder Bands", uiFont (14.0f)));
}

TEST_F (LookAndFeelTest, FitFontShrinksInHalfStepsUntilTheTextFits)
{
    const juce::String longText ("A caption far too long to ever fit");

    // Shrinking goes in 0.5 steps from the start height and stops at the first step at or below
    // the minimum, even one past it: from 12 the steps land exactly on 8.0, while from 8.3 the
    // next step is 7.8.
    EXPECT_FLOAT_EQ (fitFontToWidth (longText, 5.0f, 12.0f, false, 8.0f).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (fitFontToWidth (longText, 5.0f, 8.3f, false, 8.0f).getHeight(), 7.8f);

    const juce::String caption ("Formant");
    // One pixel more than the caption's ink width at 12, so the start height already fits and is
    // kept.
    const auto roomy = inkWidth (caption, uiFont (12.0f)) + 1.0f;
    EXPECT_FLOAT_EQ (fitFontToWidth (caption, roomy, 12.0f, false, 8.0f).getHeight(), 12.0f);

    const auto fitted = fitFontToWidth (caption, roomy * 0.8f, 12.0f, false, 6.0f);
    EXPECT_LT (fitted.getHeight(), 12.0f);
    EXPECT_LE (inkWidth (caption, fitted), roomy * 0.8f);
    // Half a step larger would not fit, so the result is the first step that fits, not just any
    // smaller size.
    EXPECT_GT (inkWidth (caption, uiFont (fitted.getHeight() + 0.5f)), roomy * 0.8f);

    // Trailing blanks do not count towards the width.
    EXPECT_FLOAT_EQ (inkWidth (caption + "     ", uiFont (12.0f)), inkWidth (caption, uiFont (12.0f)));
}

//==============================================================================
TEST_F (LookAndFeelTest, TooltipSizeFollowsTheTextAndAvoidsTheMouse)
{
    CustomLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent (0, 0, 1920, 1200);

    const juce::String shortTip ("Pitch shift");
    // Tooltip width is the text's width at 12.5 rounded up plus 18 px; a single line is 26 px
    // high.
    const auto tw = (int) std::ceil (uiFont (12.5f).getStringWidthFloat (shortTip));
    const auto topLeft = lookAndFeel.getTooltipBounds (shortTip, { 100, 100 }, parent);
    // The tip normally sits 24 px right of and 6 px below the mouse: (100, 100) gives (124, 106).
    EXPECT_EQ (topLeft, juce::Rectangle<int> (124, 106, tw + 18, 26));

    const auto bottomRight = lookAndFeel.getTooltipBounds (shortTip, { 1500, 1000 }, parent);
    // Where that would leave the parent, the tip goes left of and above the mouse, with its right
    // edge 12 px left of it and its bottom 6 px above it.
    EXPECT_EQ (bottomRight, juce::Rectangle<int> (1500 - (tw + 18) - 12, 1000 - 26 - 6, tw + 18, 26));

    const juce::String longTip ("Sets how quickly the voice is pulled onto the target note; "
                                "low values snap at once, high values leave slides and vibrato.");
    const auto wide = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, parent);
    // Width is capped at 360 px and the text wraps; two lines make 2 × 16 + 10 = 42 px.
    EXPECT_EQ (wide.getWidth(), 360);
    EXPECT_EQ (wide.getHeight(), 42);

    // Near the edge the tip stays inside the parent area.
    const auto clamped = lookAndFeel.getTooltipBounds (longTip, { 1900, 5 }, { 1000, 0, 920, 300 });
    // The parent area here does not start at x 0, so the clamp must use its own left edge.
    EXPECT_TRUE (juce::Rectangle<int> (1000, 0, 920, 300).contains (clamped));
}

TEST_F (LookAndFeelTest, LongTooltipsGrowToTheirTextInsteadOfShrinkingIt)
{
    CustomLookAndFeel lookAndFeel;
    const juce::Rectangle<int> screen (0, 0, 1920, 1200);
    int longest = 0;

    // Every translated text as a tooltip: each wrapped line gets its 16 px, so the
    // text is drawn at its full 12.5 px and nothing is cut or squeezed.
    for (const auto* language : { "ru", "es", "en" })
    {
        setInterfaceLanguage (language);
        for (const auto& key : translationKeys())
        {
            const auto text = tr (key);
            const auto bounds = lookAndFeel.getTooltipBounds (text, { 100, 100 }, screen);
            const auto layout = CustomLookAndFeel::layOutTooltip (text, bounds.getWidth());
            // The box height is one 16 px line per wrapped line plus 10, counting empty text as
            // one line.
            EXPECT_EQ (bounds.getHeight(), std::max (1, layout.getNumLines()) * 16 + 10) << text;
            EXPECT_LE (layout.getHeight(), (float) bounds.getHeight() - 8.0f) << text;
            // The laid-out text must leave 8 px of the box height and 16 px of its width free,
            // with half a pixel of slack on the width.
            for (int i = 0; i < layout.getNumLines(); ++i)
                EXPECT_LE (layout.getLine (i).getLineBoundsX().getLength(), (float) bounds.getWidth() - 16.0f + 0.5f) << text;
            longest = std::max (longest, layout.getNumLines());
        }
    }
    setInterfaceLanguage ("en");
    // At least one text wraps to three or more lines, so growth beyond two lines is exercised.
    EXPECT_GE (longest, 3); // the long Russian tips need more than the two lines the old size gave

    // On a screen too short for the text the tip takes the screen's height.
    const auto shortScreen = lookAndFeel.getTooltipBounds (juce::String::repeatedString ("word ", 200), { 10, 10 },
                                                          { 0, 0, 800, 60 });
    // The wrapped height is clamped to the 60 px parent.
    EXPECT_EQ (shortScreen.getHeight(), 60);
}

//==============================================================================
class KnobDrawingTest : public LookAndFeelTest
{
protected:
    juce::Image drawKnob (double proportion, bool bipolar, bool enabled)
    {
        // NoTextBox leaves only the knob itself in the 80 × 80 image.
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 1.0);
        slider.setValue (proportion, juce::dontSendNotification);
        // "bipolar" makes the value arc start from the middle of the range instead of its minimum.
        slider.getProperties().set ("bipolar", bipolar);
        slider.setEnabled (enabled);
        slider.setSize (80, 80);
        auto image = paintOnBlack (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    }

    CustomLookAndFeel lookAndFeel;
};

TEST_F (KnobDrawingTest, ValueArcFollowsPositionPolarityAndEnablement)
{
    // Unipolar arcs grow from the minimum, so 0.75 draws one and 0.0 draws none; bipolar arcs grow
    // from the middle, so 0.5 draws none and 0.2 draws one.
    EXPECT_GT (countPixelsNear (drawKnob (0.75, false, true), Palette::accent), 40);
    EXPECT_EQ (countPixelsNear (drawKnob (0.0, false, true), Palette::accent), 0);
    EXPECT_EQ (countPixelsNear (drawKnob (0.5, true, true), Palette::accent), 0);
    EXPECT_GT (countPixelsNear (drawKnob (0.2, true, true), Palette::accent), 20);

    const auto disabled = drawKnob (0.75, false, false);
    // A disabled knob draws its arc in textDim instead of the accent.
    EXPECT_EQ (countPixelsNear (disabled, Palette::accent), 0);
    EXPECT_GT (countPixelsNear (disabled, Palette::textDim, 8), 40);
}

TEST_F (KnobDrawingTest, AccentPropertyRecoloursTheArc)
{
    juce::Component card;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    card.addAndMakeVisible (slider);
    // The slider has no look-and-feel of its own, so it uses the card's, and its accent is found
    // on the card.
    card.setLookAndFeel (&lookAndFeel);
    setAccentColour (card, juce::Colours::lime);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0, juce::dontSendNotification);
    slider.setSize (80, 80);

    const auto image = paintOnBlack (slider);
    card.setLookAndFeel (nullptr);

    EXPECT_GT (countPixelsNear (image, juce::Colours::lime), 40);
    EXPECT_EQ (countPixelsNear (image, Palette::accent), 0);
}

TEST_F (KnobDrawingTest, FlatTextButtonDrawsOnlyItsText)
{
    juce::TextButton button ("Save");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (120, 30);

    const auto framed = paintOnBlack (button);
    button.getProperties().set ("flat", true);
    const auto flat = paintOnBlack (button);
    button.setLookAndFeel (nullptr);

    // A point on the left rim, clear of the corners: glass box outline when framed, nothing when flat.
    EXPECT_GT (framed.getPixelAt (0, 15).getBrightness(), 0.05f);
    EXPECT_EQ (flat.getPixelAt (0, 15).getARGB(), 0xff000000u);
    // With the box gone the caption is still drawn in the text colour.
    EXPECT_GT (countPixelsNear (flat, Palette::text, 40), 10);
}

TEST_F (KnobDrawingTest, DisabledChipKeepsItsStateColours)
{
    juce::ToggleButton chip ("C#");
    chip.setLookAndFeel (&lookAndFeel);
    chip.getProperties().set ("chip", true);
    // The accent is set on the chip itself; toggled on, the chip fills with it.
    setAccentColour (chip, juce::Colours::lime);
    chip.setToggleState (true, juce::dontSendNotification);
    chip.setSize (40, 26);

    const auto enabled = paintOnBlack (chip);
    chip.setEnabled (false);
    const auto disabled = paintOnBlack (chip);
    chip.setLookAndFeel (nullptr);

    // The expected fill is lime at alpha 0x47 laid over the black background.
    EXPECT_GT (countPixelsNear (enabled, juce::Colours::black.overlaidWith (juce::Colours::lime.withAlpha ((juce::uint8) 0x47)), 12), 200);

    int differing = 0;

    for (int y = 0; y < enabled.getHeight(); ++y)
        for (int x = 0; x < enabled.getWidth(); ++x)
            differing += enabled.getPixelAt (x, y) != disabled.getPixelAt (x, y) ? 1 : 0;

    // A disabled chip must match the enabled one pixel for pixel.
    EXPECT_EQ (differing, 0);
}

TEST_F (LookAndFeelTest, HighlightedGlassBoxIsDenser)
{
    const auto fillAlphaAtCentre = [] (bool highlighted)
    {
        // The image starts fully transparent and nothing else is drawn, so the centre's alpha is
        // the box fill's alone.
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        drawGlassBox (g, { 0.0f, 0.0f, 40.0f, 20.0f }, 4.0f, highlighted);
        return (int) image.getPixelAt (20, 10).getAlpha();
    };

    EXPECT_EQ (fillAlphaAtCentre (false), 0x1f);
    EXPECT_EQ (fillAlphaAtCentre (true), 56); // 0x1f * 1.8 rounded
}

} // namespace
} // namespace kestralum

namespace kestralum
{
namespace
{

// Writes a picture of the styled widgets, for a look at the drawing as a whole.
TEST_F (LookAndFeelTest, WidgetGallerySnapshot)
{
    CustomLookAndFeel lookAndFeel;
    juce::Component gallery;
    // Children added below inherit this look-and-feel from the gallery.
    gallery.setLookAndFeel (&lookAndFeel);
    gallery.setSize (520, 160);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider bipolarKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::ComboBox box;
    juce::ToggleButton pill ("Sync"), pillOn ("Sync"), chip ("C#"), toggleSwitch;
    juce::TextButton button ("Save");

    knob.setRange (0.0, 10.0);
    knob.setValue (7.0, juce::dontSendNotification);
    bipolarKnob.setRange (-1.0, 1.0);
    bipolarKnob.setValue (-0.4, juce::dontSendNotification);
    bipolarKnob.getProperties().set ("bipolar", true);
    setAccentColour (bipolarKnob, Palette::accent3);
    box.addItem ("Chromatic", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    pillOn.setToggleState (true, juce::dontSendNotification);
    chip.getProperties().set ("chip", true);
    chip.setToggleState (true, juce::dontSendNotification);
    toggleSwitch.getProperties().set ("switch", true);
    toggleSwitch.setToggleState (true, juce::dontSendNotification);

    // Bounds are in gallery coordinates; each widget is added and then placed.
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] {
        { &knob, { 10, 10, 70, 70 } },          { &bipolarKnob, { 90, 10, 70, 70 } },
        { &box, { 170, 20, 140, 28 } },         { &button, { 320, 20, 90, 28 } },
        { &pill, { 10, 100, 80, 26 } },         { &pillOn, { 100, 100, 80, 26 } },
        { &chip, { 190, 100, 40, 26 } },        { &toggleSwitch, { 240, 100, 40, 26 } },
    };

    for (const auto& [component, bounds] : layout)
    {
        gallery.addAndMakeVisible (*component);
        component->setBounds (bounds);
    }

    juce::Image image (juce::Image::ARGB, gallery.getWidth(), gallery.getHeight(), true);
    {
        // The Graphics lives in its own block so it is gone before the image is encoded.
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        gallery.paintEntireComponent (g, true);

        // Moves the origin into empty space right of the bottom row, where the tooltip is drawn on
        // its own, outside any component.
        g.setOrigin (320, 80);
        lookAndFeel.drawTooltip (g, "Turn to shift the pitch", 180, 26);
    }

    gallery.setLookAndFeel (nullptr);

    // Snapshots go to the directory named by KESTRALUM_SNAPSHOT_DIR, or to a kestralum-snapshots
    // folder in the temp directory.
    const auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (directory.createDirectory());

    auto file = directory.getChildFile ("widgets-skin-0.png");
    // JUCE's FileOutputStream appends to an existing file, so the old snapshot is removed first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat png;
    // Only the writing of the PNG is checked; the picture itself is compared with nothing.
    EXPECT_TRUE (png.writeImageToStream (image, stream));
}

} // namespace
} // namespace kestralum
