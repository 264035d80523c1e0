#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestralum
{

// Message thread. Brings the parameter tree's copy of a value up to the parameter without
// recording an undo step: the tree otherwise catches up from its timer, into whatever undo step
// the user has open, and a change the host made is no edit of the user's.
void copyValueToTreeWithoutUndo (juce::AudioProcessorValueTreeState& parameters, const juce::RangedAudioParameter& parameter);
void copyValuesToTreeWithoutUndo (juce::AudioProcessorValueTreeState& parameters);

} // namespace kestralum
