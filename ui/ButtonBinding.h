#pragma once

#include "ui/ParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Binds a toggling button to a switch parameter: on at 0.5 and above; each click is one
// gesture. The button follows the parameter as ParameterBinding describes, so the audio
// thread only stores automated values.
class ButtonBinding : private juce::Button::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter& parameter, juce::Button& button, juce::UndoManager* undoManager);
    ~ButtonBinding() override;

private:
    void showValue (float value);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ParameterBinding binding;
    bool showingParameter = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonBinding)
};

} // namespace kestralum
