#pragma once

#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ProcessorFactory.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum::testing
{

// A processor as the standalone application makes it (with its file player, so the
// editor shows the source bar) or as a plug-in host does.
inline std::unique_ptr<KestralumAudioProcessor> makeEditorProcessor (bool standalone)
{
    return test::makeProcessorAs (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                             : juce::AudioProcessor::wrapperType_VST3,
                                  standalone);
}

// The interface as a new user sees it: first skin, English, preset panel shown, default rack.
inline std::shared_ptr<UiSettings> resetInterfaceSettings()
{
    auto settings = getUiSettings();
    settings->setSkin (0);
    settings->setLanguage ("en");
    settings->setPresetPanelVisible (true);
    settings->setModuleLayout (kDefaultModuleLayout);
    setInterfaceLanguage ("en");
    return settings;
}

// A plug-in editor over a fresh processor, on the interface a new user sees; the
// settings go back to that interface afterwards.
class PluginEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = resetInterfaceSettings();
        processor = makeEditorProcessor (false);
        editor = std::make_unique<KestralumAudioProcessorEditor> (*processor);
    }

    void TearDown() override
    {
        editor.reset();
        resetInterfaceSettings();
    }

    std::shared_ptr<UiSettings> settings;
    std::unique_ptr<KestralumAudioProcessor> processor;
    std::unique_ptr<KestralumAudioProcessorEditor> editor;
};

inline void tickEditor (KestralumAudioProcessorEditor& editor, int count = 1)
{
    for (int i = 0; i < count; ++i)
        editor.timerCallback();
}

// Sets a parameter in its own units, as a host or a control would.
inline void setParameter (KestralumAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float rawParameter (KestralumAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The bounds of a component in the coordinates of one of its ancestors.
inline juce::Rectangle<int> boundsIn (const juce::Component& ancestor, const juce::Component& component)
{
    return ancestor.getLocalArea (&component, component.getLocalBounds());
}

} // namespace kestralum::testing
