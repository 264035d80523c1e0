#pragma once

#include "ui/Knob.h"
#include "ui/SliderBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum
{

// A knob bound to one float or int parameter, with its caption and value text beneath.
class RotaryControl : public juce::Component, public juce::Slider::Listener
{
public:
    RotaryControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                   const juce::String& caption, juce::Colour accent, const juce::String& tooltip, bool bipolar);
    ~RotaryControl() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Knob& getKnob() noexcept { return knob; }
    const juce::String& getCaption() const noexcept { return caption; }

    // The largest knob side in pixels (48 unless changed); lay the control out again after changing it.
    void setMaxKnobSize (int size) noexcept { maxKnobSize = size; }
    int getMaxKnobSize() const noexcept { return maxKnobSize; }

    int getCaptionTop() const noexcept { return captionTop; }
    int getLabelArea() const noexcept { return labelArea; }

    void sliderValueChanged (juce::Slider*) override;

private:

    juce::String caption;
    int maxKnobSize = 48;
    int captionTop = 0;
    int labelArea = 30;
    std::unique_ptr<juce::RangedAudioParameter> placeholder; // stands in for an unknown parameter ID
    Knob knob;
    std::unique_ptr<SliderBinding> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotaryControl)
};

} // namespace kestralum
