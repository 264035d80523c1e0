/*
 * Declares the parameter helpers: the builder of the processor's parameter layout, a beat-length
 * lookup for tempo divisions, a skewed-range maker, the string lists offered as choices, and
 * paired formatters and parsers between values and display text.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestralum
{

// Returns the layout in the form a juce::AudioProcessorValueTreeState is constructed from.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Length in beats (quarter notes) of a tempo division; out-of-range indices clamp.
float divisionToBeats (int index);

juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre);

juce::StringArray rootNoteChoices();
juce::StringArray scaleChoices();
juce::StringArray correctModeChoices();
juce::StringArray chordTypeChoices();
juce::StringArray arpModeChoices();
juce::StringArray divisionChoices();
juce::StringArray layerEngineChoices();
juce::StringArray layerNoteChoices();
juce::StringArray oscWaveChoices();
juce::StringArray carrierSourceChoices();
juce::StringArray filterTypeChoices();
juce::StringArray lfoShapeChoices();
juce::StringArray lfoDestinationChoices();

// Formatters take a value in its own units and return its display text; the textTo functions below
// parse typed text back into a value.
juce::String percentToText (float value);
juce::String signedPercentToText (float value);
juce::String decibelsToText (float value);
juce::String semitonesToText (float value);
juce::String centsToText (float value);
juce::String centsToTextInt (float value);
juce::String ratioToText (float value);
juce::String msToText (float value);
juce::String hzToText (float value);
juce::String panToText (float value);
juce::String gateToText (float value);
juce::String intToTextWithSuffix (int value, const juce::String& suffix);

float textToValue (const juce::String& text);
float textToPercent (const juce::String& text);
float textToPan (const juce::String& text);
float textToGate (const juce::String& text);

} // namespace kestralum
