// The editor opens with its defaults at once whatever a damaged settings file holds.
#include "editor/KestralumAudioProcessorEditor.h"
#include "presets/PresetManager.h"
#include "tests/support/DamagedSettings.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/StandaloneSettings.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <limits>
#include <iostream>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestralum
{
namespace
{
struct Notice
{
    juce::String title, text;
};

// Ticks the editor, closes the box that tick shows and ticks again, which must show no other:
// the notice comes once. Empty when none came.
Notice takeTheOneNotice (KestralumAudioProcessorEditor& editor)
{
    editor.timerCallback();
    auto* box = test::currentAlertWindow();
    if (box == nullptr)
        return {};
    Notice notice { box->getName(), box->getDescription() };
    box->exitModalState (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    editor.timerCallback();
    EXPECT_EQ (test::currentAlertWindow(), nullptr) << "a second notice";
    return notice;
}
} // namespace

// The editor opens with its defaults whatever the settings file holds: a FIFO or an endless
// file that made it wait would hang it, and the watchdog ends the run. What opening costs beside
// each file is the settings benchmark's to report.
TEST (DamagedSettings, EditorOpensWithDefaultsWhateverTheFileHolds)
{
    const auto file = UiSettings::makeFileOptions().getDefaultFile();
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFileName().startsWith ("kestralum-test-home-"));
    auto processor = testing::makeEditorProcessor (false);

    std::unique_ptr<KestralumAudioProcessorEditor> editor;
    for (const auto& damaged : test::damagedSettingsFiles())
    {
        SCOPED_TRACE (damaged.what);
        folder.deleteRecursively();
        ASSERT_TRUE (damaged.placeAt (file));
        {
            const test::Watchdog watchdog (std::string ("opening the editor beside a settings file that is ") + damaged.what,
                                           30000 * test::kWatchdogScale);
            editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
            editor->setVisible (true);
        }
        damaged.release (file);

        EXPECT_EQ (getUiSettings()->getSkin(), 0);
        EXPECT_TRUE (getUiSettings()->getFavourites().isEmpty());
        EXPECT_TRUE (file.getSiblingFile ("KESTRALUM.settings.damaged").exists()
                     || file.getSiblingFile ("KESTRALUM.settings.damaged").isSymbolicLink());

        // The user hears of it once, at the editor's next tick (the text is the settings' notice).
        EXPECT_EQ (takeTheOneNotice (*editor).title, "Settings");
        editor.reset();
    }
    folder.deleteRecursively();
}

namespace
{
int countAlertWindows()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
            ++count;
    return count;
}

// Ends short, inside a value, as a crashed writer leaves it.
const char* const cutShortSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                     "  <VALUE name=\"windowX\" val=\"40\"/>\n  <VALUE name=\"windowY\" val=\"4";
} // namespace

// The standalone application's own settings file, kept aside or one that cannot be saved, is
// named to the user once, in the box that names ours when that was kept aside too; a plug-in's
// editor says nothing of it.
TEST (DamagedSettings, TheStandaloneApplicationsOwnFileKeptAsideIsToldOnce)
{
    if (! test::ensureWindowManagerAtoms())
        GTEST_SKIP() << "no display";

    const auto ours = UiSettings::makeFileOptions().getDefaultFile();
    const auto framework = StandaloneSettings::defaultFile();
    ASSERT_TRUE (framework.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    struct Case
    {
        const char* what;
        bool standalone, oursDamaged, frameworkUnreadable;
    };
    for (const auto& c : { Case { "standalone, its own file damaged", true, false, false },
                           Case { "standalone, both files damaged", true, true, false },
                           Case { "standalone, its own file unreadable, ours damaged", true, true, true },
                           Case { "plug-in beside a damaged file of the standalone's", false, false, false } })
    {
        SCOPED_TRACE (c.what);
        ours.getParentDirectory().deleteRecursively();
        framework.deleteFile();
        framework.getSiblingFile (framework.getFileName() + ".damaged").deleteFile();
        ASSERT_TRUE (framework.getParentDirectory().createDirectory() && framework.replaceWithText (cutShortSettings));
        if (c.oursDamaged)
        {
            ASSERT_TRUE (ours.getParentDirectory().createDirectory() && ours.replaceWithText (cutShortSettings));
        }

        std::unique_ptr<StandaloneSettings> frameworkSettings;
        if (c.frameworkUnreadable)
        {
            // Read as an ordinary user: permissions do not bind the superuser.
            ASSERT_EQ (::chmod (framework.getFullPathName().toRawUTF8(), 0), 0);
            const bool asUser = ::geteuid() == 0;
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            for (auto f = framework.getParentDirectory(); asUser && f != home.getParentDirectory(); f = f.getParentDirectory())
                ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0755), 0);
            // On this thread alone, as the file system sees it.
            if (asUser)
            {
                ::setfsuid (65534);
                EXPECT_EQ (::setfsuid (65534), 65534);
            }
            frameworkSettings = std::make_unique<StandaloneSettings> (framework);
            if (asUser)
                ::setfsuid (0);
        }
        else
            frameworkSettings = std::make_unique<StandaloneSettings> (framework);
        const auto frameworkKept = frameworkSettings->getKeptAside();
        ASSERT_EQ (frameworkKept.existsAsFile(), ! c.frameworkUnreadable);

        std::unique_ptr<juce::StandaloneFilterWindow> window;
        std::unique_ptr<KestralumAudioProcessor> processor;
        std::unique_ptr<KestralumAudioProcessorEditor> editor;
        if (c.standalone)
        {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
            window = std::make_unique<juce::StandaloneFilterWindow> ("KESTRALUM", juce::Colours::black, frameworkSettings.get(), false);
            window->setVisible (true);
        }
        else
        {
            processor = testing::makeEditorProcessor (false);
            editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
            editor->setVisible (true);
        }
        if (c.standalone)
            test::pumpMessagesUntil ([] { return test::currentAlertWindow() != nullptr; });
        test::pumpMessages (300); // the editor's later ticks, which must not add a box

        if (c.standalone)
        {
            auto* box = test::currentAlertWindow();
            EXPECT_EQ (countAlertWindows(), 1);
            if (box == nullptr)
                ADD_FAILURE() << "nothing was said";
            else
            {
                EXPECT_EQ (box->getName(), "Settings");
                const auto said = box->getDescription();
                EXPECT_EQ (said.contains ("Your audio device settings file could not be read; it was kept as "
                                          + frameworkKept.getFullPathName()),
                           ! c.frameworkUnreadable)
                    << said;
                EXPECT_EQ (said.contains ("Your settings cannot be saved: you have no permission to write "
                                          + framework.getFullPathName()),
                           c.frameworkUnreadable)
                    << said;
                const auto oursKept = ours.getSiblingFile ("KESTRALUM.settings.damaged");
                EXPECT_EQ (said.contains ("Your settings file could not be read; it was kept as " + oursKept.getFullPathName()),
                           c.oursDamaged)
                    << said;
                box->exitModalState (0);
                test::pumpMessages (200);
            }
        }
        EXPECT_EQ (countAlertWindows(), 0);

        window.reset();
        editor.reset();
        processor.reset();
        frameworkSettings.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }
    ours.getParentDirectory().deleteRecursively();
    framework.deleteFile();
}

// A user preset file too large to be a preset is named in the settings box, once.
TEST (DamagedSettings, PresetFilesTooLargeToListAreNamedOnce)
{
    const auto folder = PresetManager::getUserPresetFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const juce::String head = "<KESTRALUM version=\"1\" preset=\"Huge\">";
    ASSERT_TRUE (folder.getChildFile ("Huge.klpreset")
                     .replaceWithText (head + juce::String::repeatedString (" ", 512 * 1024) + "</KESTRALUM>"));

    auto processor = testing::makeEditorProcessor (false);
    auto editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
    const auto notice = takeTheOneNotice (*editor);
    EXPECT_TRUE (notice.text.contains ("Huge.klpreset")) << notice.text;
    editor.reset();
    folder.deleteRecursively();
}

} // namespace kestralum
