/*
 * Checks that the editor wires its parts together: header buttons reach the preset panel and the
 * help overlay, the help and about overlays sit above the canvas content, and settings menu
 * results act on the editor. EditorWiringTest extends PluginEditorTest and feeds menu ids straight
 * to SettingsMenu's static result handler. Two standalone tests start an export from the source
 * bar and check that closing the editor stops it and removes its partial file, and that an export
 * running through a skin rebuild reports to the new source bar.
 */
#include "editor/AboutOverlay.h"
#include "editor/HeaderBar.h"
#include "editor/HelpOverlay.h"
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/PresetBrowser.h"
#include "editor/SettingsMenu.h"
#include "editor/SourceBar.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/Palette.h"
#include "ui/IconButton.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{

using Editor = KestralumAudioProcessorEditor;
using namespace kestralum::testing;

class EditorWiringTest : public PluginEditorTest
{
protected:
    void choose (int id)
    {
        // Calls the static handler with a weak reference to the editor's settings menu, as a
        // chosen popup item would, so no menu has to be shown.
        SettingsMenu::handleSettingsMenuResult (juce::WeakReference<SettingsMenu> (&editor->getSettingsMenu()),
                                                kInterfaceScales, id);
    }
};

TEST_F (EditorWiringTest, HeaderButtonsReachThePresetPanelAndTheUserGuide)
{
    auto* header = editor->getHeaderBar();
    ASSERT_NE (header, nullptr);
    // Bounds are on the 1440 by 900 design canvas that the overlays cover.
    EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (24, 16, 1392, 60));
    EXPECT_EQ (editor->getPresetBrowser()->getBounds(), juce::Rectangle<int> (37, 106, 198, 616));
    EXPECT_TRUE (editor->getPresetBrowser()->isVisible());

    auto* panelButton = test::findDescendantAs<IconButton> (*header, "Show or hide the preset panel");
    ASSERT_NE (panelButton, nullptr);
    test::clickButton (*panelButton);
    EXPECT_FALSE (editor->isPresetPanelVisible());
    EXPECT_FALSE (editor->getPresetBrowser()->isVisible());
    EXPECT_EQ (editor->getPresetBrowser()->getBounds(), juce::Rectangle<int> (37, 106, 198, 616)) << "kept, only hidden";

    auto* guideButton = test::findDescendantAs<IconButton> (*header, "User guide");
    ASSERT_NE (guideButton, nullptr);
    EXPECT_FALSE (editor->getHelpOverlay()->isVisible());
    test::clickButton (*guideButton);
    EXPECT_TRUE (editor->getHelpOverlay()->isVisible());
}

TEST_F (EditorWiringTest, OverlaysCoverTheCanvasAsItsLastChildren)
{
    const auto& canvas = editor->getCanvas();
    const auto count = canvas.getNumChildComponents();
    ASSERT_GE (count, 2);
    // Later children are painted over earlier ones, so the help overlay and then the about overlay
    // lie above everything else on the canvas.
    EXPECT_EQ (canvas.getChildComponent (count - 2), editor->getHelpOverlay());
    EXPECT_EQ (canvas.getChildComponent (count - 1), editor->getAboutOverlay());

    for (auto* overlay : { static_cast<juce::Component*> (editor->getHelpOverlay()),
                           static_cast<juce::Component*> (editor->getAboutOverlay()) })
    {
        EXPECT_FALSE (overlay->isVisible());
        // Both start hidden and already sized to the full canvas.
        EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));
    }
}

TEST_F (EditorWiringTest, SettingsMenuItemsActOnTheEditor)
{
    EXPECT_TRUE (editor->areTooltipsShown());
    choose (SettingsMenu::showTooltipsId);
    EXPECT_FALSE (editor->areTooltipsShown());
    choose (SettingsMenu::showTooltipsId);
    EXPECT_TRUE (editor->areTooltipsShown());

    choose (SettingsMenu::aboutId);
    EXPECT_TRUE (editor->getAboutOverlay()->isVisible());

    // Reset Module Layout opens Tune and Layer A in the default order and stores it.
    auto& rack = *editor->getModuleRack();
    // A non-default layout is applied and stored first, so the reset has something to restore in
    // both the rack and the settings.
    rack.applyLayoutString ("effects:1,synth:0");
    settings->setModuleLayout (rack.getLayoutString());
    choose (SettingsMenu::resetModuleLayoutId);
    EXPECT_EQ (rack.getLayoutString(), kDefaultModuleLayout);
    EXPECT_EQ (settings->getModuleLayout(), kDefaultModuleLayout);
}

TEST_F (EditorWiringTest, SaveAsInThePresetBrowserOpensTheHeaderSaveDialog)
{
    auto* saveAs = test::findDescendantAs<juce::Button> (*editor->getPresetBrowser(), "+ Save as...");
    ASSERT_NE (saveAs, nullptr);
    test::clickButton (*saveAs);

    auto* dialog = test::currentAlertWindow();
    ASSERT_NE (dialog, nullptr);
    // Dismissing the dialog and pumping messages leaves no modal window behind.
    dialog->exitModalState (0);
    test::pumpMessages();
}

} // namespace
} // namespace kestralum

namespace kestralum
{

TEST (EditorExport, ClosingTheEditorStopsARunningExport)
{
    using namespace kestralum::testing;
    auto processor = makeEditorProcessor (true);
    auto editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
    auto* bar = editor->getSourceBar();
    ASSERT_NE (bar, nullptr);

    const auto folder = test::makeTemporaryFolder ("close-during-export");
    const auto input = folder.getChildFile ("long take.wav");
    // 60 s of constant stereo at 48 kHz, 2,880,000 samples per channel, so the export is still
    // running when the editor is destroyed.
    const std::vector<float> voice (48000 * 60, 0.1f);
    ASSERT_TRUE (test::writeWavFile (input, { voice, voice }, 48000.0));
    const auto output = folder.getChildFile ("long take (KESTRALUM).wav");

    bar->startExport (input, output);
    ASSERT_TRUE (bar->isExporting());

    {
        // The watchdog's scope covers only the reset, limited to 30000 ms times kWatchdogScale.
        const test::Watchdog watchdog ("closing the editor during an export", 30000 * test::kWatchdogScale);
        editor.reset(); // the renderer is an editor member: its thread must be stopped, not left running
    }

    // An export caught inside a write finishes on its own thread and removes its partial file
    // there, shortly after the editor has gone.
    const auto partialFiles = [&] { return folder.findChildFiles (juce::File::findFiles, false, "*.part.wav").size(); };
    // Waits up to 5000 ms, in 10 ms dispatch steps, for every .part.wav file to disappear.
    for (int waited = 0; partialFiles() > 0 && waited < 5000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (partialFiles(), 0);
    folder.deleteRecursively();
}

} // namespace kestralum

namespace kestralum
{

TEST (EditorExport, AnExportRunningThroughARebuildReportsToTheNewSourceBar)
{
    using namespace kestralum::testing;
    auto settings = getUiSettings();
    // Starting from skin 0 makes the switch to skin 1 below a real change.
    settings->setSkin (0);
    auto processor = makeEditorProcessor (true);
    auto editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);

    const auto folder = test::makeTemporaryFolder ("export-through-rebuild");
    const auto input = folder.getChildFile ("take.wav");
    // 4 s of audio, short enough to finish within the wait below.
    const std::vector<float> voice (48000 * 4, 0.1f);
    ASSERT_TRUE (test::writeWavFile (input, { voice, voice }, 48000.0));
    const auto output = folder.getChildFile ("take (KESTRALUM).wav");

    editor->getSourceBar()->startExport (input, output);
    settings->setSkin (1);
    applySkin (1);
    tickEditor (*editor); // the next tick rebuilds every panel, the source bar included

    auto* newBar = editor->getSourceBar();
    ASSERT_NE (newBar, nullptr);
    // Only the new source bar can show the Exported message, since the old one was replaced by the
    // rebuild.
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return newBar->getMessageText().contains ("Exported"); }));
    EXPECT_TRUE (output.existsAsFile());

    editor.reset();
    // Skin 0 is restored after the editor is gone so later tests start from it.
    settings->setSkin (0);
    applySkin (0);
    folder.deleteRecursively();
}

} // namespace kestralum
