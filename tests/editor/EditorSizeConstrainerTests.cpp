/*
 * Checks the editor's size limits, both when the window is dragged and when a size is picked from
 * the settings menu. EditorSizeTest extends the PluginEditorTest fixture, which supplies editor.
 * Its chooseSize calls the settings menu's result handler directly with the id firstSizeId plus an
 * item index, as a click on that menu item would. The work-area test puts a standalone editor
 * inside a DocumentWindow with a title bar, then checks every listed size against the display that
 * holds the window.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/SettingsMenu.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// When false, the work-area test skips with "no display".
const bool windowsCanOpen = test::ensureWindowManagerAtoms();

class EditorSizeTest : public PluginEditorTest
{
protected:
    void chooseSize (KestralumAudioProcessorEditor& e, int item)
    {
        // Item index i is sent as id firstSizeId + i, with i indexing kInterfaceScales.
        SettingsMenu::handleSettingsMenuResult (juce::WeakReference<SettingsMenu> (&e.getSettingsMenu()),
                                                kInterfaceScales, SettingsMenu::firstSizeId + item);
    }
};

} // namespace

TEST_F (EditorSizeTest, DraggingNeverGoesBelowTheSmallestSizeTheMenuLists)
{
    // The smallest size is kInterfaceScales.front() times 1440 x 900.
    const auto smallest = juce::Rectangle<int> (0, 0, juce::roundToInt (1440 * kInterfaceScales.front()),
                                                 juce::roundToInt (900 * kInterfaceScales.front()));

    // 1008 x 630 is 0.7 of the canvas, just under the limit, and 500 x 300 is far under it; both
    // end at the smallest size.
    for (const auto& asked : { juce::Rectangle<int> (0, 0, 1008, 630), juce::Rectangle<int> (0, 0, 500, 300) })
    {
        editor->setBoundsConstrained (asked);
        EXPECT_EQ (editor->getLocalBounds(), smallest) << asked.toString();
    }

    chooseSize (*editor, 0);
    EXPECT_EQ (editor->getLocalBounds(), smallest);
}

TEST_F (EditorSizeTest, TheLargestSizeKeepsTheWindowWithinTheScreensWorkArea)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    // The application's window: a title bar above the editor.
    auto standalone = makeEditorProcessor (true);
    auto appEditor = std::make_unique<KestralumAudioProcessorEditor> (*standalone);
    juce::DocumentWindow window ("KESTRALUM", juce::Colours::black, juce::DocumentWindow::closeButton);
    // A JUCE title bar lies inside the window's own bounds, so the work-area check measures it.
    window.setUsingNativeTitleBar (false);
    // Not owned: appEditor's unique_ptr deletes it after clearContentComponent detaches it.
    window.setContentNonOwned (appEditor.get(), true);
    window.setTopLeftPosition (100, 100);
    window.setVisible (true);

    for (int item = 0; item < (int) kInterfaceScales.size(); ++item)
    {
        chooseSize (*appEditor, item);
        // The display is looked up from the window's bounds after each resize.
        const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds())->userArea;
        EXPECT_TRUE (area.contains (window.getScreenBounds()))
            << kInterfaceScales[(size_t) item] << ": " << window.getScreenBounds().toString() << " outside " << area.toString();
        EXPECT_NEAR ((double) appEditor->getWidth() / appEditor->getHeight(), 1.6, 0.005);
        // No listed size may make the editor narrower than 1080, the smallest size.
        EXPECT_GE (appEditor->getWidth(), 1080);
    }

    window.clearContentComponent();
    window.removeFromDesktop();
}

} // namespace kestralum
