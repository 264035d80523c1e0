#pragma once

#include "engine/KestralumAudioProcessor.h"

namespace kestralum::test
{

// The heaviest sound the parameters allow: both layers on Talkbox with unison 3,
// the main vocoder at 32 bands, the synth at 16 voices with unison 4, every effect
// and both LFOs on.
inline void applyHeaviestSettings (KestralumAudioProcessor& processor)
{
    const auto set = [&processor] (const char* id, float value) {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    for (const char* layer : { "la", "lb" })
    {
        const juce::String prefix (layer);
        set ((prefix + "On").toRawUTF8(), 1.0f);
        set ((prefix + "Engine").toRawUTF8(), 2.0f);
        set ((prefix + "Unison").toRawUTF8(), 3.0f);
    }
    set ("chordType", 4.0f);
    set ("vocBands", 32.0f);
    set ("vocMix", 1.0f);
    set ("synthBlend", 1.0f);
    set ("polyphony", 16.0f);
    set ("unison", 4.0f);
    set ("noiseLevel", 0.2f);
    for (const char* effect : { "driveOn", "filterOn", "chorusOn", "delayOn", "reverbOn", "eqOn" })
        set (effect, 1.0f);
    set ("lfo1Dest", 13.0f);
    set ("lfo1Amount", 0.5f);
    set ("lfo2Dest", 22.0f);
    set ("lfo2Amount", 0.5f);
    set ("lfo2Shape", 4.0f);
}

} // namespace kestralum::test
