/*
 * Declares a component that owns a caption string, a combo box and that box's parameter binding.
 * The binding lives only as long as the control; getBox and getCaption give callers direct access
 * to the box and the caption text.
 */
#pragma once

#include "ui/ComboBoxBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum
{

// A caption over a drop-down box bound to one choice parameter.
class ChoiceControl : public juce::Component
{
public:
    ChoiceControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                   const juce::String& caption, juce::Colour accent, const juce::String& tooltip);
    ~ChoiceControl() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox& getBox() noexcept { return box; }
    const juce::String& getCaption() const noexcept { return caption; }

private:
    juce::String caption;
    juce::ComboBox box;
    std::unique_ptr<ComboBoxBinding> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceControl)
};

} // namespace kestralum
