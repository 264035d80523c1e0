#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/SettingsMenu.h"
#include "tests/support/ProcessorFactory.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <benchmark/benchmark.h>

namespace
{
// A language or skin chosen in the settings menu, as the musician waits for it: the menu's
// choice, the editor's next tick (which rebuilds the interface) and the first paint of the
// whole window, software-rendered, in the standalone application at its opening size.
void switchAndShow (benchmark::State& state, int firstItem, int numItems)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto settings = kestralum::getUiSettings();
    settings->setSkin (0);
    settings->setLanguage ("en");
    {
        auto processor = kestralum::test::makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
        kestralum::KestralumAudioProcessorEditor editor (*processor);
        juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        int item = 0;

        for (auto _ : state)
        {
            item = (item + 1) % numItems;
            kestralum::SettingsMenu::handleSettingsMenuResult (&editor.getSettingsMenu(), kestralum::kInterfaceScales,
                                                               firstItem + item);
            editor.timerCallback();
            juce::Graphics g (window);
            editor.paintEntireComponent (g, true);
        }
    }
    settings->setSkin (0);
    settings->setLanguage ("en");
    kestralum::setInterfaceLanguage ("en");
}

void languageSwitch (benchmark::State& state)
{
    switchAndShow (state, kestralum::SettingsMenu::firstLanguageId, (int) kestralum::interfaceLanguages.size());
}
BENCHMARK (languageSwitch)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void skinSwitch (benchmark::State& state)
{
    switchAndShow (state, kestralum::SettingsMenu::firstSkinId, kestralum::kNumSkins);
}
BENCHMARK (skinSwitch)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace
