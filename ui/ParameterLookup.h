#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <unordered_map>

namespace kestralum
{

// Reads parameters' raw values by ID for code that runs on every refresh tick. The tree's
// parameters never change once it is built, so each ID is looked up once and its value
// pointer kept, keyed by the address of the ID's text.
class ParameterLookup
{
public:
    explicit ParameterLookup (juce::AudioProcessorValueTreeState& parameters);

    // The parameter's value in its own units; 0 (or the fallback) for an unknown ID.
    float read (const char* parameterID, float fallback = 0.0f) const;

private:
    struct Entry
    {
        juce::String id;
        std::atomic<float>* value = nullptr;
    };

    juce::AudioProcessorValueTreeState& parameters;
    mutable std::unordered_map<const char*, Entry> entries;
};

} // namespace kestralum
