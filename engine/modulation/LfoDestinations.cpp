/*
 * Maps each LFO destination choice index to its display name and the parameter it modulates. The
 * entries must stay in the same order as the choice list, and their count must equal
 * kNumLfoDestinations. Entry 0, "None", has no parameter.
 */
#include "engine/modulation/LfoDestinations.h"

namespace kestralum
{

// Index 0 is skipped by both advance and getOffset, so its null ID is never read there.
const std::array<LfoDestination, kNumLfoDestinations> kLfoDestinations { {
    { "None", nullptr },
    { "Pitch Shift", "pitchShift" },
    { "Formant", "formant" },
    { "Character", "character" },
    { "Brightness", "brightness" },
    { "Presence", "presence" },
    { "Width", "width" },
    { "Voice Blend", "voiceBlend" },
    { "Synth Blend", "synthBlend" },
    { "Osc Mix", "oscMix" },
    { "Synth Detune", "detune" },
    { "Vocoder Emphasis", "vocEmphasis" },
    { "Vocoder Mix", "vocMix" },
    { "Filter Cutoff", "cutoff" },
    { "Filter Resonance", "resonance" },
    { "Drive", "drive" },
    { "Chorus Depth", "chorusDepth" },
    { "Delay Mix", "delayMix" },
    { "Reverb Mix", "reverbMix" },
    { "Output Level", "outGain" },
    { "Layer A Gain", "laGain" },
    { "Layer B Gain", "lbGain" },
    { "Layer A Formant", "laFormant" },
    { "Layer B Formant", "lbFormant" },
    { "Layer A Pan", "laPan" },
    { "Layer B Pan", "lbPan" },
    { "Vocoder Shift", "vocShift" },
    { "Vocoder Band Width", "vocBandWidth" },
} };

} // namespace kestralum
