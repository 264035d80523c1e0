// The editor opens with its defaults at once whatever a damaged settings file holds.
#include "editor/KestralumAudioProcessorEditor.h"
#include "tests/support/DamagedSettings.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "ui/UiSettings.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace kestralum
{

TEST (DamagedSettings, EditorOpensWithDefaultsWithinASecond)
{
    const auto file = UiSettings::makeFileOptions().getDefaultFile();
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFileName().startsWith ("kestralum-test-home-"));
    auto processor = testing::makeEditorProcessor (false);

    const auto openEditor = [&processor] {
        const auto started = std::chrono::steady_clock::now();
        auto editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
        editor->setVisible (true);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        return std::make_pair (std::move (editor), std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count());
    };

    // Once with good settings, so that what is measured below is the settings file alone.
    folder.deleteRecursively();
    const auto normal = openEditor();
    std::cout << "editor opened in " << normal.second << " ms with good settings" << std::endl;

    for (const auto& damaged : test::damagedSettingsFiles())
    {
        SCOPED_TRACE (damaged.what);
        folder.deleteRecursively();
        ASSERT_TRUE (damaged.placeAt (file));

        // The editor is built on this thread; should it wait on a FIFO, a writer ends the wait.
        std::atomic<bool> opened { false };
        std::thread watchdog ([&] {
            for (int i = 0; i < 500 && ! opened.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            if (! opened.load())
                damaged.release (file);
        });
        auto [editor, elapsedMs] = openEditor();
        opened.store (true);
        watchdog.join();

        std::cout << damaged.what << ": editor opened in " << elapsedMs << " ms" << std::endl;
        EXPECT_LT (elapsedMs, 1000 * test::kTimeBoundScale);
        EXPECT_EQ (getUiSettings()->getSkin(), 0);
        EXPECT_TRUE (getUiSettings()->getFavourites().isEmpty());
        EXPECT_TRUE (file.getSiblingFile ("KESTRALUM.settings.damaged").exists()
                     || file.getSiblingFile ("KESTRALUM.settings.damaged").isSymbolicLink());

        // The user hears of it once, at the editor's next tick (the text is the settings' notice).
        editor->timerCallback();
        auto* box = test::currentAlertWindow();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Settings");
        box->exitModalState (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        editor->timerCallback();
        EXPECT_EQ (test::currentAlertWindow(), nullptr);
        editor.reset();
    }
    folder.deleteRecursively();
}

} // namespace kestralum
