#include "engine/KestralumAudioProcessor.h"

namespace kestralum
{

KestralumAudioProcessor::KestralumAudioProcessor (bool)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KestralumAudioProcessor::~KestralumAudioProcessor() = default;

void KestralumAudioProcessor::prepareToPlay (double, int) {}

void KestralumAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

} // namespace kestralum

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestralum::KestralumAudioProcessor (true);
}
