#pragma once

#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kestralum::test
{

// One instance of the built KESTRALUM.vst3, loaded through JUCE's VST 3 hosting. What this
// host "sees" of a parameter is its own cached value, which the plug-in updates through its
// edit controller (performEdit, or a parameter-values restart that makes the host read them all).
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override;

    std::unique_ptr<juce::AudioPluginInstance> createInstance();

    // The host's program parameter, listed by the wrapper after ours.
    juce::AudioProcessorParameter* programParameter() const;
    int findProgram (const juce::String& name) const;

    // Lets time pass as in a running host: blocks are processed (once prepared) and both
    // message loops run, so the plug-in's deferred reports and the host's timers arrive.
    void runHost (int milliseconds);

    // The parameters whose value as this host sees it differs from the plug-in's own, with
    // both texts; empty when all agree. The plug-in's values are read by restoring its state
    // into a fresh instance, which takes them straight from the processor.
    juce::String parametersHostSeesWrong();

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool prepared = false;
};

} // namespace kestralum::test
