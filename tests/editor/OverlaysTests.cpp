/*
 * Tests the help and about overlays, which are full-canvas components showing a centred card. They
 * close on a press outside the card, on the Close button or on plain Escape, and follow the
 * interface language and skin. The fixture places both overlays, hidden, on a 1440×900 canvas, and
 * resets skin and language around each test because these are global. The help overlay builds its
 * read-only text box only while shown and drops it after closing, which several tests check.
 */
#include "editor/AboutOverlay.h"
#include "editor/HelpOverlay.h"
#include "tests/support/EditorTestSupport.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{

using namespace kestralum::test;

class OverlaysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both the stored settings and the live skin and language are reset, since the overlays
        // may read either.
        settings = getUiSettings();
        settings->setSkin (0);
        settings->setLanguage ("en");
        applySkin (0);
        setInterfaceLanguage ("en");
        for (auto* overlay : std::initializer_list<juce::Component*> { &help, &about })
        {
            // addChildComponent adds each overlay without making it visible, so every test starts
            // with both hidden.
            canvas.addChildComponent (overlay);
            overlay->setBounds (0, 0, 1440, 900);
        }
        canvas.setBounds (0, 0, 1440, 900);
    }

    void TearDown() override
    {
        applySkin (0);
        setInterfaceLanguage ("en");
    }

    // Sends only a mouse-down, since the close-on-outside behaviour reacts to the press itself.
    static void press (juce::Component& overlay, int mouseX, int mouseY)
    {
        overlay.mouseDown (makeMouseEvent (overlay, { mouseX, mouseY }));
    }

    std::shared_ptr<UiSettings> settings;
    juce::Component canvas;
    HelpOverlay help;
    AboutOverlay about;
};

//==============================================================================
TEST_F (OverlaysTest, HelpShowsTheGuideOfTheCurrentLanguage)
{
    EXPECT_FALSE (help.isVisible());
    help.show();
    EXPECT_TRUE (help.isVisible());
    EXPECT_EQ (help.getTitleText(), "KESTRALUM: user guide");

    const auto body = help.getGuideText()->getText();
    // The body is the guide text without its title line and the blank line after it. CRLF endings
    // are normalised, so endsWith on the normalised guide checks that it is exactly the guide's
    // tail.
    EXPECT_TRUE (body.startsWith ("What it is")) << "the blank line under the title is gone";
    EXPECT_FALSE (body.contains ("\r"));
    EXPECT_FALSE (body.contains ("KESTRALUM: user guide"));
    EXPECT_TRUE (userGuideText().replace ("\r\n", "\n").endsWith (body));

    // A language change shows at the next show.
    help.setVisible (false);
    // Changing the language while hidden has no effect until show() rebuilds the texts.
    setInterfaceLanguage ("es");
    help.show();
    EXPECT_EQ (help.getTitleText(), juce::String::fromUTF8 ("KESTRALUM: gu\xc3\xad" "a de uso"));
}

TEST_F (OverlaysTest, HelpHoldsATextBoxOnlyWhileShown)
{
    // Any text editor makes the framework poll the mouse, even while hidden.
    const auto textBoxes = [this]
    {
        int count = 0;

        // Only direct children are counted, which is where the overlay puts its text box.
        for (auto* child : help.getChildren())
            count += dynamic_cast<juce::TextEditor*> (child) != nullptr ? 1 : 0;

        return count;
    };

    EXPECT_EQ (textBoxes(), 0);
    help.show();
    EXPECT_EQ (textBoxes(), 1);
    ASSERT_NE (help.getGuideText(), nullptr);

    // Escape inside the text box closes the overlay; the box goes once that has returned.
    help.getGuideText()->onEscapeKey();
    EXPECT_FALSE (help.isVisible());
    // The 20 ms dispatch loop lets the deferred deletion of the text box run after the Escape
    // callback has returned.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (textBoxes(), 0);
    EXPECT_EQ (help.getGuideText(), nullptr);

    help.show();
    EXPECT_EQ (textBoxes(), 1) << "shown again with its text";
    EXPECT_TRUE (help.getGuideText()->getText().startsWith ("What it is"));
}

TEST_F (OverlaysTest, HelpCardLayoutOnTheDesignCanvas)
{
    help.show();
    // The card is 900×760, centred on 1440×900: (1440 − 900) / 2 = 270 and (900 − 760) / 2 = 70.
    // The text box is inset 24 on each side, giving 270 + 24 = 294 and width 900 − 48 = 852.
    EXPECT_EQ (help.getCardBounds(), juce::Rectangle<int> (270, 70, 900, 760));
    EXPECT_EQ (findDescendant (help, "Close")->getBounds(), juce::Rectangle<int> (1114, 82, 30, 30));
    EXPECT_EQ (help.getGuideText()->getBounds(), juce::Rectangle<int> (294, 124, 852, 688));
    EXPECT_TRUE (help.getGuideText()->isReadOnly());
    EXPECT_TRUE (help.getGuideText()->isMultiLine());

    // A tiny overlay gives empty, never negative, children.
    help.setBounds (0, 0, 40, 40);
    EXPECT_GE (help.getGuideText()->getWidth(), 0);
    EXPECT_GE (help.getGuideText()->getHeight(), 0);
}

TEST_F (OverlaysTest, AboutShowsTheVersionInTheInterfaceLanguage)
{
    about.show();
    EXPECT_TRUE (about.isVisible());
    // versionText is static and reads the current interface language, so it needs no shown
    // overlay.
    EXPECT_EQ (AboutOverlay::versionText(), "Version 1.1.0");
    // The card is centred too: (1440 − 480) / 2 = 480 and (900 − 364) / 2 = 268. Close sits 434
    // and 14 pixels into it.
    EXPECT_EQ (about.getCardBounds(), juce::Rectangle<int> (480, 268, 480, 364));
    EXPECT_EQ (findDescendant (about, "Close")->getBounds(), juce::Rectangle<int> (480 + 434, 268 + 14, 30, 30));

    // The link buttons are found by the text they show.
    auto* website = findDescendantAs<juce::HyperlinkButton> (about, "www.quillfern.com");
    auto* support = findDescendantAs<juce::HyperlinkButton> (about, "support@quillfern.com");
    ASSERT_NE (website, nullptr);
    ASSERT_NE (support, nullptr);
    // toString(false) leaves out URL parameters, so only the scheme and address are compared.
    EXPECT_TRUE (website->getURL().toString (false).startsWith ("https://"));
    EXPECT_TRUE (support->getURL().toString (false).startsWith ("mailto:support@quillfern.com"));
    EXPECT_EQ (website->getBounds(), juce::Rectangle<int> (480 + 128, 268 + 195, 320, 26));

    setInterfaceLanguage ("es");
    EXPECT_EQ (AboutOverlay::versionText(), juce::String::fromUTF8 ("Versi\xc3\xb3n 1.1.0"));
}

TEST_F (OverlaysTest, ClicksOutsideTheCardCloseAndInsideKeepOpen)
{
    struct Case
    {
        juce::Component* overlay;
        juce::Rectangle<int> card;
    };
    // The help overlay's bounds are reset so that its card rectangle is the canvas-sized one.
    help.setBounds (0, 0, 1440, 900);
    for (const auto& c : { Case { &help, help.getCardBounds() }, Case { &about, about.getCardBounds() } })
    {
        c.overlay->setVisible (true);
        press (*c.overlay, c.card.getX(), c.card.getY());
        EXPECT_TRUE (c.overlay->isVisible()) << "the card's top-left pixel";
        // Rectangle right and bottom edges are exclusive, so right − 1 and bottom − 1 give the
        // last pixel still inside the card.
        press (*c.overlay, c.card.getRight() - 1, c.card.getBottom() - 1);
        EXPECT_TRUE (c.overlay->isVisible()) << "the card's bottom-right pixel";

        press (*c.overlay, c.card.getX() - 1, c.card.getY());
        EXPECT_FALSE (c.overlay->isVisible()) << "one pixel to the left";

        c.overlay->setVisible (true);
        // getBottom() is the first row below the card, so this press lands outside it.
        press (*c.overlay, c.card.getX(), c.card.getBottom());
        EXPECT_FALSE (c.overlay->isVisible()) << "one pixel below";

        c.overlay->setVisible (true);
        clickButton (*findDescendantAs<juce::Button> (*c.overlay, "Close"));
        EXPECT_FALSE (c.overlay->isVisible());
    }
}

TEST_F (OverlaysTest, PlainEscapeClosesButModifiedEscapeAndOtherKeysPassOn)
{
    for (auto* overlay : std::initializer_list<juce::Component*> { &help, &about })
    {
        overlay->setVisible (true);
        for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                 juce::ModifierKeys::altModifier })
        {
            // Escape with any of these modifiers, like any other key, returns false, so the key
            // passes on to the parent and the overlay stays open.
            EXPECT_FALSE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
            EXPECT_TRUE (overlay->isVisible());
        }
        EXPECT_FALSE (overlay->keyPressed (juce::KeyPress ('a')));
        EXPECT_TRUE (overlay->isVisible());

        // Only plain Escape is consumed and hides the overlay.
        EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (overlay->isVisible());
    }
}

TEST_F (OverlaysTest, SnapshotInEverySkin)
{
    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        settings->setSkin (skin);
        // Skin 3 is shown in Russian, so the longer texts get a snapshot in one of the skins.
        settings->setLanguage (skin == 3 ? "ru" : "en");
        // A fresh look-and-feel and fresh overlays are built per skin, after the settings are
        // changed.
        CustomLookAndFeel lookAndFeel;
        HelpOverlay helpOverlay;
        AboutOverlay aboutOverlay;

        for (auto* overlay : std::initializer_list<juce::Component*> { &helpOverlay, &aboutOverlay })
        {
            overlay->setLookAndFeel (&lookAndFeel);
            overlay->setBounds (0, 0, 1440, 900);
        }
        helpOverlay.show();
        aboutOverlay.show();

        writeComponentSnapshot (helpOverlay, "help-skin-" + juce::String (skin), 0.75f);
        writeComponentSnapshot (aboutOverlay, "about-skin-" + juce::String (skin), 1.0f);

        // The look-and-feel is detached from the overlays before the iteration's locals are
        // destroyed.
        helpOverlay.setLookAndFeel (nullptr);
        aboutOverlay.setLookAndFeel (nullptr);
    }
}

} // namespace
} // namespace kestralum
