/*
 * Keeps a toggle button and a switch parameter in step through a ParameterBinding, with
 * showingParameter marking when the button is being set from the parameter.
 */
#include "ui/ButtonBinding.h"

namespace kestralum
{

ButtonBinding::ButtonBinding (juce::RangedAudioParameter& parameter, juce::Button& b, juce::UndoManager* undoManager)
    : button (b), binding (parameter, undoManager, [this] (float value) { showValue (value); })
{
    binding.showCurrentValue();
    button.addListener (this);
}

ButtonBinding::~ButtonBinding()
{
    button.removeListener (this);
}

void ButtonBinding::showValue (float value)
{
    const juce::ScopedValueSetter<bool> showing (showingParameter, true);
    button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void ButtonBinding::buttonClicked (juce::Button*)
{
    // Skipped while showValue sets the toggle, so the click it triggers is not sent back as a
    // gesture.
    if (! showingParameter)
        binding.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

} // namespace kestralum
