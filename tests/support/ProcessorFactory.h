#pragma once

#include "engine/KestralumAudioProcessor.h"

#include <memory>

namespace kestralum::test
{

// Constructs a processor as the named wrapper would (the wrapper type is asked at run time).
inline std::unique_ptr<KestralumAudioProcessor> makeProcessorAs (juce::AudioProcessor::WrapperType type,
                                                                 bool createIoThreads = true)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<KestralumAudioProcessor> (createIoThreads);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

} // namespace kestralum::test
