#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestralum
{

// A whole-number parameter that says so: the framework's integer parameter reports itself
// continuous, so its VST 3 wrapper exports no step count and hosts ramp through fractions.
class DiscreteIntParameter : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override;
};

} // namespace kestralum
