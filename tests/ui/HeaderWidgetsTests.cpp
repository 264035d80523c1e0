/*
 * Tests the header widgets through painting and their getters: icon buttons, the activity LED, the
 * logo, and a gallery of controls and icons written out as PNG snapshots for each skin. Pixel
 * checks paint one component onto a transparent image with render. They then either find the
 * bounding box of matching pixels with boundsOf, or compare a single pixel with visible and
 * sameColour. Language, skin and focus-frame settings are global, so the fixture resets them
 * before and after every test.
 */
#include "engine/KestralumAudioProcessor.h"
#include "ui/ActivityLed.h"
#include "ui/ChoiceControl.h"
#include "ui/ComponentStyle.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/IconButton.h"
#include "ui/Logo.h"
#include "ui/Palette.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

namespace kestralum
{
namespace
{

// Both SetUp and TearDown restore English, skin 0 and hidden focus frames, because these are
// global and other suites read them.
class HeaderWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        getUiSettings()->setLanguage ("en");
        setInterfaceLanguage ("en");
        applySkin (0);
        showFocusFrames = false;
    }

    void TearDown() override
    {
        applySkin (0);
        setInterfaceLanguage ("en");
        showFocusFrames = false;
    }
};

// Paints the component alone onto a transparent image.
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // With true passed, the component's own alpha is ignored, so the pixels reflect only what it
    // draws.
    component.paintEntireComponent (g, true);
    return image;
}

// The bounds of the pixels that pass the test, or empty.
juce::Rectangle<int> boundsOf (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                // The first matching pixel starts the box and each later match widens it. If no
                // pixel matches, the default empty rectangle is returned.
                bounds = any ? bounds.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }

    return bounds;
}

// Alpha values up to 8 are treated as invisible, so faint antialiasing fringes do not count as
// ink.
bool visible (juce::Colour c) { return c.getAlpha() > 8; }

// Compares all four channels, alpha included, each within the tolerance.
bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

//==============================================================================
TEST_F (HeaderWidgetsTest, IconButtonTranslatesItsTooltipAndTakesFocus)
{
    // In Russian, the tooltip and title use the translated text while the name keeps the English
    // key. The EXPECT_NE confirms that a translation really exists.
    setInterfaceLanguage ("ru");
    IconButton button (IconButton::undo, "Undo", false);

    EXPECT_EQ (button.getName(), "Undo");
    EXPECT_EQ (button.getTooltip(), tr ("Undo"));
    EXPECT_NE (button.getTooltip(), "Undo");
    EXPECT_EQ (button.getTitle(), tr ("Undo"));
    EXPECT_TRUE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.isActive());
    EXPECT_EQ (button.getActiveColour(), Palette::accent3);

    button.setIcon (IconButton::redo);
    button.setActive (true);
    button.setActiveColour (juce::Colours::red);
    EXPECT_EQ (button.getIcon(), IconButton::redo);
    EXPECT_TRUE (button.isActive());
    EXPECT_EQ (button.getActiveColour(), juce::Colours::red);
}

TEST_F (HeaderWidgetsTest, IconSquareIsHalfTheFrameAndCentred)
{
    // The square is 14.5 wide and is centred on both axes, sized from the 30-pixel side. For 60 ×
    // 30 it moves only horizontally: (60 - 14.5) / 2 = 22.75.
    EXPECT_EQ (IconButton::iconSquare (30, 30), juce::Rectangle<float> (7.75f, 7.75f, 14.5f, 14.5f));
    EXPECT_EQ (IconButton::iconSquare (60, 30), juce::Rectangle<float> (22.75f, 7.75f, 14.5f, 14.5f));
    EXPECT_TRUE (IconButton::iconSquare (0, 0).isEmpty());
}

TEST_F (HeaderWidgetsTest, EveryIconDrawsInsideItsSquareAndUnknownNumbersDrawNothing)
{
    IconButton button (IconButton::previous, "Icon", true);
    button.setSize (40, 40);
    // The square is widened by 2.5 so that strokes and antialiasing at the icon's edges still
    // count as inside.
    const auto square = IconButton::iconSquare (40, 40).expanded (2.5f).getSmallestIntegerContainer();

    for (int icon = 0; icon < IconButton::numIcons; ++icon)
    {
        button.setIcon ((IconButton::Icon) icon);
        const auto ink = boundsOf (render (button), visible);

        EXPECT_FALSE (ink.isEmpty()) << "icon " << icon;
        EXPECT_TRUE (square.contains (ink)) << "icon " << icon << " ink " << ink.toString();
        // Every icon uses most of its square in at least one direction.
        EXPECT_GE (juce::jmax (ink.getWidth(), ink.getHeight()), 14) << "icon " << icon;
    }

    // Numbers outside the icon range, on both sides, must draw no visible pixel at all.
    for (int icon : { -1, 22, 100 })
    {
        button.setIcon ((IconButton::Icon) icon);
        EXPECT_TRUE (boundsOf (render (button), visible).isEmpty()) << "icon " << icon;
    }
}

TEST_F (HeaderWidgetsTest, SolidIconsAreFilledAndTheHeartOnlyWhileActive)
{
    IconButton button (IconButton::stop, "Stop", true);
    button.setSize (40, 40);
    const auto square = IconButton::iconSquare (40, 40);
    const auto pixelAt = [&] (float a, float b)
    {
        return render (button).getPixelAt ((int) (square.getX() + a * square.getWidth()),
                                           (int) (square.getY() + b * square.getHeight()));
    };

    // Each solid icon must have visible ink at its sample point: halfway down, and halfway across
    // except for pause, which is sampled 27% across.
    for (auto icon : { IconButton::play, IconButton::pause, IconButton::stop, IconButton::record })
    {
        button.setIcon (icon);
        EXPECT_TRUE (visible (pixelAt (icon == IconButton::pause ? 0.27f : 0.5f, 0.5f))) << icon;
    }

    // Points inside the outlines of drawn icons stay clear.
    const std::tuple<IconButton::Icon, float, float> hollow[] { { IconButton::save, 0.5f, 0.45f },
                                                                { IconButton::settings, 0.5f, 0.73f },
                                                                { IconButton::openFile, 0.5f, 0.6f } };

    for (const auto& [icon, a, b] : hollow)
    {
        button.setIcon (icon);
        EXPECT_FALSE (visible (pixelAt (a, b))) << icon;
    }

    // The favourite icon is hollow while inactive. Once it is active, the same point is filled in
    // the active colour.
    button.setIcon (IconButton::favourite);
    EXPECT_FALSE (visible (pixelAt (0.5f, 0.6f)));

    button.setActiveColour (juce::Colour (0xff20e040));
    button.setActive (true);
    EXPECT_TRUE (sameColour (pixelAt (0.5f, 0.6f), juce::Colour (0xff20e040)));
}

TEST_F (HeaderWidgetsTest, IconColourFollowsActiveAndEnabledStates)
{
    IconButton button (IconButton::stop, "Stop", true);
    button.setSize (40, 40);
    const auto centre = [&] { return render (button).getPixelAt (20, 20); };

    // An enabled, inactive icon is drawn in the text colour at alpha 0xcc. Disabling it switches
    // to textDim.
    EXPECT_TRUE (sameColour (centre(), Palette::text.withAlpha ((juce::uint8) 0xcc)));

    button.setEnabled (false);
    EXPECT_TRUE (sameColour (centre(), Palette::textDim));

    // The button is still disabled here, so the active colour must win over the disabled colour.
    button.setActiveColour (juce::Colour (0xffff8800));
    button.setActive (true);
    EXPECT_TRUE (sameColour (centre(), juce::Colour (0xffff8800)));
}

TEST_F (HeaderWidgetsTest, FramelessButtonsDrawOnlyTheIcon)
{
    // Counts the visible pixels outside the widened icon square. A frameless button must have
    // none, and a framed one must have more than 100 from its frame.
    const auto outsideIcon = [] (bool frameless)
    {
        IconButton button (IconButton::next, "Next", frameless);
        button.setSize (60, 30);
        const auto image = render (button);
        const auto square = IconButton::iconSquare (60, 30).expanded (2.5f);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! square.contains ((float) x + 0.5f, (float) y + 0.5f) && visible (image.getPixelAt (x, y)))
                    ++count;

        return count;
    };

    EXPECT_EQ (outsideIcon (true), 0);
    EXPECT_GT (outsideIcon (false), 100);
}

//==============================================================================
TEST_F (HeaderWidgetsTest, ActivityLedIgnoresTinyChangesAndGlowsAboveTwoPercent)
{
    ActivityLed led ("MIDI", juce::Colour (0xff40ff80));
    led.setSize (60, 20);
    EXPECT_EQ (led.getLevel(), 0.0f);

    // A level of 0.005 is below the threshold, so it is stored as 0. A level of 0.02 is kept as it
    // is.
    led.setLevel (0.005f);
    EXPECT_EQ (led.getLevel(), 0.0f);

    led.setLevel (0.02f);
    EXPECT_EQ (led.getLevel(), 0.02f);

    // Left of the lamp lies only the glow.
    const auto glowPixel = [&] { return render (led).getPixelAt (1, 10); };
    EXPECT_FALSE (visible (glowPixel()));

    led.setLevel (1.0f);
    EXPECT_TRUE (visible (glowPixel()));

    // The lamp brightens with the level.
    const auto lampAlpha = [&] { return render (led).getPixelAt (6, 10).getAlpha(); };
    const auto bright = lampAlpha();
    led.setLevel (0.0f);
    // At level 0 the lamp pixel still has about 18% alpha, roughly 46 out of 255. At full level
    // its alpha is at least 250.
    EXPECT_NEAR (lampAlpha(), 0.18 * 255.0, 3.0);
    EXPECT_GE (bright, 250);

    // The caption sits right of the lamp.
    const auto caption = boundsOf (render (led), [] (juce::Colour c) { return sameColour (c.withAlpha (1.0f), Palette::textSecondary, 40) && c.getAlpha() > 100; });
    EXPECT_GE (caption.getX(), 13);
}

TEST_F (HeaderWidgetsTest, LogoPaintsTheWordmarkAndLetsClicksThrough)
{
    juce::Component bar;
    bar.setSize (400, 60);
    bar.setVisible (true);
    Logo logo;
    bar.addAndMakeVisible (logo);
    logo.setBounds (10, 8, 300, 44);

    EXPECT_EQ (logo.getTitle(), "KESTRALUM");
    // A point inside the logo resolves to the bar, so the logo does not take mouse clicks.
    EXPECT_EQ (bar.getComponentAt (50, 30), &bar);

    const auto image = render (logo);
    const auto ink = boundsOf (image, visible);
    EXPECT_LE (ink.getX(), 2);
    EXPECT_GT (ink.getRight(), (int) (1.3f * 44.0f) + 100);

    // The word begins after the mark, at 1.3 h.
    const auto word = boundsOf (image.getClippedImage ({ 0, 0, 300, (int) (0.56f * 44.0f) - 6 }), visible);
    const auto mark = boundsOf (image.getClippedImage ({ 0, 0, (int) (1.2f * 44.0f), 44 }), visible);
    EXPECT_LE (mark.getRight(), (int) (1.1f * 44.0f) + 3);
    EXPECT_GT (word.getRight(), 150);
}

//==============================================================================
// Renders the controls and widgets in each skin, for a look at the result.
TEST_F (HeaderWidgetsTest, ControlAndWidgetGallerySnapshots)
{
    // The processor is built as a standalone plugin type. The setting is then put back to
    // undefined so that processors created later are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KestralumAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& tree = processor.parameters;

    const auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (directory.createDirectory());

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        // The stored skin is set before the look and feel is created. applySkin runs before
        // applyPaletteColours, so the look and feel copies this skin's palette and not the
        // previous one's.
        getUiSettings()->setSkin (skin);
        CustomLookAndFeel lookAndFeel;
        applySkin (skin);
        lookAndFeel.applyPaletteColours();

        juce::Component gallery;
        gallery.setLookAndFeel (&lookAndFeel);
        gallery.setSize (760, 300);

        Logo logo;
        ActivityLed midi ("MIDI", Palette::accent2), input ("IN", Palette::accent), output ("OUT", Palette::accent3);
        midi.setLevel (0.0f);
        input.setLevel (0.5f);
        output.setLevel (1.0f);

        RotaryControl gate (tree, "gate", "Gate", Palette::accent, "Input gate", false);
        RotaryControl cutoff (tree, "cutoff", "Cutoff", Palette::accent2, "Filter cutoff", false);
        // The last flag, true for pan only, is passed to the rotary control. Tolerance has a
        // smaller knob size set below.
        RotaryControl pan (tree, "laPan", "Pan", Palette::accent3, "Pan", true);
        RotaryControl tolerance (tree, "tolCents", "Tolerance", Palette::accent4, "Tolerance", false);
        tolerance.setMaxKnobSize (38);
        ChoiceControl scale (tree, "scale", "Scale", Palette::accent, "Scale");
        ToggleControl filterSwitch (tree, "filterOn", "Filter", Palette::accent2, "Filter on/off");
        ToggleControl delayChip (tree, "delayOn", "Delay", Palette::accent3, "Delay on/off");
        ToggleControl chorusPill (tree, "chorusOn", "Chorus", Palette::accent, "Chorus on/off");
        // The "switch" and "chip" properties give the two toggles their own drawing. The chorus
        // toggle keeps the default.
        filterSwitch.getProperties().set ("switch", true);
        delayChip.getProperties().set ("chip", true);
        // These values are normalised: the filter and delay toggles are on, and cutoff sits at 0.3
        // of its range.
        tree.getParameter ("filterOn")->setValueNotifyingHost (1.0f);
        tree.getParameter ("delayOn")->setValueNotifyingHost (1.0f);
        tree.getParameter ("cutoff")->setValueNotifyingHost (0.3f);

        gallery.addAndMakeVisible (logo);
        logo.setBounds (10, 10, 300, 44);
        int x = 330;
        for (auto* led : { &midi, &input, &output })
        {
            gallery.addAndMakeVisible (*led);
            led->setBounds (x, 22, 60, 20);
            x += 70;
        }

        x = 10;
        for (auto* rotary : { &gate, &cutoff, &pan })
        {
            gallery.addAndMakeVisible (*rotary);
            // The rotaries sit at x 10, 105 and 200, and tolerance follows at x 295.
            rotary->setBounds (x, 70, 90, 80);
            x += 95;
        }

        gallery.addAndMakeVisible (tolerance);
        tolerance.setBounds (x, 80, 90, 60);
        gallery.addAndMakeVisible (scale);
        scale.setBounds (400, 80, 140, 40);
        gallery.addAndMakeVisible (filterSwitch);
        filterSwitch.setBounds (560, 86, 44, 24);
        gallery.addAndMakeVisible (delayChip);
        delayChip.setBounds (615, 86, 56, 24);
        gallery.addAndMakeVisible (chorusPill);
        chorusPill.setBounds (680, 86, 70, 24);

        // One frameless flag per icon, indexed by icon number and read for every index below
        // numIcons.
        static constexpr bool framelessIcons[] { true, true, false, false, false, false, false, false, true, true, true,
                                                false, false, false, false, false, false, false, false, false, false, true };
        juce::OwnedArray<IconButton> icons;

        for (int i = 0; i < IconButton::numIcons; ++i)
        {
            auto* button = icons.add (new IconButton ((IconButton::Icon) i, "Icon", framelessIcons[i]));
            gallery.addAndMakeVisible (button);
            // Eleven icons per row, 40 pixels apart, in rows starting at y 170 and y 214.
            button->setBounds (10 + (i % 11) * 40, 170 + (i / 11) * 44, 32, 32);
        }

        icons[IconButton::favourite]->setActive (true);
        icons[IconButton::bypass]->setActive (true);
        icons[IconButton::bypass]->setActiveColour (Palette::danger);
        icons[IconButton::record]->setEnabled (false);

        juce::Image image (juce::Image::ARGB, gallery.getWidth(), gallery.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (Palette::background);
            gallery.paintEntireComponent (g, true);
        }

        // The icon rows again at three times the size, to judge the shapes.
        juce::Image icons3x (juce::Image::ARGB, 450 * 3, 90 * 3, true);
        {
            juce::Graphics g (icons3x);
            g.fillAll (Palette::background);
            // The translation happens before the scale, so gallery y 165 lands at the top. The
            // 270-pixel-high image covers gallery y 165 to 255, and its 1350-pixel width covers x
            // 0 to 450, which holds all eleven columns.
            g.addTransform (juce::AffineTransform::translation (0.0f, -165.0f).scaled (3.0f));
            gallery.paintEntireComponent (g, true);
        }

        // The gallery is detached from the look and feel before this iteration's locals, including
        // the look and feel, are destroyed.
        gallery.setLookAndFeel (nullptr);

        for (const auto& [name, picture] : { std::pair<juce::String, juce::Image> { "controls", image }, { "icons", icons3x } })
        {
            auto file = directory.getChildFile (name + "-skin-" + juce::String (skin) + ".png");
            file.deleteFile();
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            juce::PNGImageFormat png;
            EXPECT_TRUE (png.writeImageToStream (picture, stream));
        }
    }

    // Only the stored skin is reset here. The fixture's TearDown restores the palette through
    // applySkin (0).
    getUiSettings()->setSkin (0);
}

} // namespace
} // namespace kestralum
