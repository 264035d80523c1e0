/*
 * Opens each dialog that the source bar and the header bar can raise on an editor shown on the
 * desktop, and checks that the alert window lies wholly within the editor's screen bounds. Each
 * case is a named callback. After it runs, the current alert window is found and measured, then
 * every modal component is cancelled before the next case, so the two dialogs are never open
 * together.
 */
#include "editor/HeaderBar.h"
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/SourceBar.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// Evaluated once at static initialisation; when it is false the test skips with "no display"
// instead of failing.
const bool windowsCanOpen = test::ensureWindowManagerAtoms();

void closeDialogs()
{
    // Cancelling is followed by pumping messages until no modal component is left, so the next
    // case's currentAlertWindow cannot return the previous dialog.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpMessagesUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; });
}

} // namespace

TEST (DialogAnchor, DialogsFromTheTopAndBottomStripsOpenInsideTheEditor)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    resetInterfaceSettings();
    auto processor = makeEditorProcessor (true); // with the source bar
    auto editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
    editor->setTopLeftPosition (200, 150); // room around the window on the 1920 x 1200 screen
    editor->addToDesktop (0);
    editor->setVisible (true);
    tickEditor (*editor);

    const std::vector<std::pair<const char*, std::function<void()>>> dialogs {
        { "source bar message", [&] { editor->getSourceBar()->showMessage ("Record", "The audio device is not running."); } },
        { "save preset dialog", [&] { editor->getHeaderBar()->showSavePresetDialog(); } },
    };

    for (const auto& [name, open] : dialogs)
    {
        open();
        // ASSERT_NE returns from the test on a missing dialog, so the bounds check never
        // dereferences null.
        auto* dialog = test::currentAlertWindow();
        ASSERT_NE (dialog, nullptr) << name;
        EXPECT_TRUE (editor->getScreenBounds().contains (dialog->getScreenBounds()))
            << name << ": " << dialog->getScreenBounds().toString() << " outside " << editor->getScreenBounds().toString();
        closeDialogs();
    }

    editor.reset();
    // Resetting the settings at both ends keeps this test's interface settings out of other tests.
    resetInterfaceSettings();
}

} // namespace kestralum
