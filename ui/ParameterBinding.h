#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kestralum
{

// Binds one control to one parameter, both ways, on the message thread only. The control's
// edits reach the parameter as the host's gestures, each beginning a new undo transaction
// when there is an undo manager. A change of the parameter made on the message thread shows
// at once; one made on another thread (a host automating on its audio thread) is only
// stored there, and the control shows it when showChangedValues runs, at the editor's next
// refresh. So a bound control never makes the audio thread post, allocate or call the system.
class ParameterBinding : private juce::AudioProcessorParameter::Listener
{
public:
    // show: puts a value, in the parameter's own units, on the control without passing it back.
    ParameterBinding (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager,
                      std::function<void (float)> show);
    ~ParameterBinding() override;

    // Shows the parameter's value whether or not it changed (once the control is set up).
    void showCurrentValue();

    // Values in the parameter's own units; a value the parameter already holds is not sent.
    void beginGesture();
    void setValueAsPartOfGesture (float value);
    void endGesture();
    void setValueAsCompleteGesture (float value);

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    // Message thread: every live binding whose parameter moved since it last showed it shows
    // the new value.
    static void showChangedValues();

private:
    void showIfChanged();
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    std::function<void (float)> show;
    const juce::Thread::ThreadID controlThread; // the message thread, which made the control
    float shownValue = -1.0f; // normalised; below any value until the first show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterBinding)
};

} // namespace kestralum
