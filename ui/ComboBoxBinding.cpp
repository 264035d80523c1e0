/*
 * Keeps a combo box and a ranged parameter in step both ways. Values that arrive through the
 * binding's callback select the matching item, and user selections go back to the parameter as one
 * complete gesture.
 */
#include "ui/ComboBoxBinding.h"

namespace kestralum
{

ComboBoxBinding::ComboBoxBinding (juce::RangedAudioParameter& p, juce::ComboBox& b, juce::UndoManager* undoManager)
    : box (b), parameter (p), binding (p, undoManager, [this] (float value) { showValue (value); })
{
    binding.showCurrentValue();
    box.addListener (this);
}

ComboBoxBinding::~ComboBoxBinding()
{
    box.removeListener (this);
}

void ComboBoxBinding::showValue (float value)
{
    // The value is normalised and spread over the items: with five items, a normalised 0.5 selects
    // index 2.
    const auto index = juce::roundToInt (parameter.convertTo0to1 (value) * (float) (box.getNumItems() - 1));

    if (index == box.getSelectedItemIndex())
        return;

    // While the flag is set, comboBoxChanged ignores the synchronous notification, so a shown
    // value is never sent back to the parameter.
    const juce::ScopedValueSetter<bool> showing (showingParameter, true);
    box.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxBinding::comboBoxChanged (juce::ComboBox*)
{
    if (showingParameter)
        return;

    const auto items = box.getNumItems();
    const auto normalised = items > 1 ? (float) box.getSelectedItemIndex() / (float) (items - 1) : 0.0f;
    binding.setValueAsCompleteGesture (parameter.convertFrom0to1 (normalised));
}

} // namespace kestralum
