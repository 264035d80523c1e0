#pragma once

#include "ui/ParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// Binds a drop-down box to a choice parameter: item index i stands for the i-th of the
// parameter's steps; each selection is one gesture. The box follows the parameter as
// ParameterBinding describes, so the audio thread only stores automated values.
class ComboBoxBinding : private juce::ComboBox::Listener
{
public:
    ComboBoxBinding (juce::RangedAudioParameter& parameter, juce::ComboBox& box, juce::UndoManager* undoManager);
    ~ComboBoxBinding() override;

private:
    void showValue (float value);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    juce::RangedAudioParameter& parameter;
    ParameterBinding binding;
    bool showingParameter = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxBinding)
};

} // namespace kestralum
