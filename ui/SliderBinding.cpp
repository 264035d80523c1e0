/*
 * Ties a slider to an audio parameter in both directions. Parameter changes arrive through the
 * binding's callback in showValue, which sets the slider while showingParameter is raised. Slider
 * moves reach the parameter through sliderValueChanged only while that flag is down, so a value
 * being shown is never sent back. Typed text, displayed text and the double-click value all go
 * through the parameter's own conversions.
 */
#include "ui/SliderBinding.h"

namespace kestralum
{

SliderBinding::SliderBinding (juce::RangedAudioParameter& parameter, juce::Slider& s, juce::UndoManager* undoManager)
    : slider (s), binding (parameter, undoManager, [this] (float value) { showValue (value); })
{
    slider.valueFromTextFunction = [&parameter] (const juce::String& text)
    { return (double) parameter.convertFrom0to1 (parameter.getValueForText (text)); };
    slider.textFromValueFunction = [&parameter] (double value)
    { return parameter.getText (parameter.convertTo0to1 ((float) value), 0); };
    // The default is stored normalised, so it is converted to the slider's real value first.
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    // The slider maps through the parameter's own range (skew and snapping included), also
    // when its start or end is later changed.
    auto range = parameter.getNormalisableRange();
    juce::NormalisableRange<double> sliderRange {
        (double) range.start,
        (double) range.end,
        [range] (double start, double end, double normalised) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) normalised);
        },
        [range] (double start, double end, double value) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) value);
        },
        [range] (double start, double end, double value) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) value);
        }
    };
    // The constructor taking functions leaves interval and skew at their defaults, so they are
    // copied over afterwards.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // Both steps run before this listener is added, so setting the first value sends nothing to
    // the parameter.
    binding.showCurrentValue();
    slider.valueChanged();
    slider.addListener (this);
}

SliderBinding::~SliderBinding()
{
    slider.removeListener (this);
}

void SliderBinding::showValue (float value)
{
    // The synchronous notification runs sliderValueChanged inside this scope, where it sees the
    // flag raised.
    const juce::ScopedValueSetter<bool> showing (showingParameter, true);
    slider.setValue (value, juce::sendNotificationSync);
}

void SliderBinding::sliderValueChanged (juce::Slider*)
{
    if (! showingParameter)
        binding.setValueAsPartOfGesture ((float) slider.getValue());
}

} // namespace kestralum
