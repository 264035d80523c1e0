/*
 * Caches, for the audio thread, a pointer to each parameter of a
 * juce::AudioProcessorValueTreeState, so processing code reads values without any lookup. Most
 * parameters are kept as atomic raw values in their own units and read through valueOf, which
 * turns a pointer left null into 0. Parameters the LFOs can target are kept as parameter objects
 * instead, reachable both through a named field and through the destination arrays, whose slots
 * follow the LFO destination choice list. Every pointer is non-owning, so the struct is only valid
 * while the state it was built from exists.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kestralum
{

// The audio thread's pointer cache: every parameter is looked up once by ID.
// The 27 LFO destinations are held as parameter objects (they are read through
// getModulatedValue); the others as pointers to their raw values, in their own units.
struct ParameterValues
{
    // Keeps no reference to the state itself, only the pointers below, and none of them owns its
    // target.
    explicit ParameterValues (juce::AudioProcessorValueTreeState& parameters);

    // Destination order of the LFO destination choice list (index 1..27).
    juce::RangedAudioParameter* destinations[28] {};
    // The same parameters where they hold a float, whose stored value is read without conversion.
    const juce::AudioParameterFloat* destinationFloats[28] {};

    // Raw values are read with relaxed ordering, so each one is read whole, but two fields read in
    // the same block need not come from the same host update. Choice and toggle parameters arrive
    // here as floats too (a choice index, or 0 and 1), so callers round or compare them rather
    // than use them as integers directly.
    std::atomic<float>* inputGain = nullptr;
    std::atomic<float>* tracking = nullptr;
    std::atomic<float>* rootNote = nullptr;
    std::atomic<float>* scale = nullptr;
    std::atomic<float>* correctMode = nullptr;
    std::atomic<float>* correction = nullptr;
    std::atomic<float>* keepVibrato = nullptr;
    // Twelve fields in chromatic order from noteC to noteB, one per pitch class of the octave.
    std::atomic<float>* noteC = nullptr;
    std::atomic<float>* noteCs = nullptr;
    std::atomic<float>* noteD = nullptr;
    std::atomic<float>* noteDs = nullptr;
    std::atomic<float>* noteE = nullptr;
    std::atomic<float>* noteF = nullptr;
    std::atomic<float>* noteFs = nullptr;
    std::atomic<float>* noteG = nullptr;
    std::atomic<float>* noteGs = nullptr;
    std::atomic<float>* noteA = nullptr;
    std::atomic<float>* noteAs = nullptr;
    std::atomic<float>* noteB = nullptr;
    std::atomic<float>* retune = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* unvoiced = nullptr;
    std::atomic<float>* chordType = nullptr;
    std::atomic<float>* arpMode = nullptr;
    std::atomic<float>* arpRate = nullptr;
    std::atomic<float>* arpOctaves = nullptr;
    std::atomic<float>* arpGate = nullptr;
    std::atomic<float>* tolCents = nullptr;
    std::atomic<float>* tolTime = nullptr;
    // The la and lb groups mirror each other field for field, and so do laGain, laFormant and
    // laPan with their lb counterparts below; a change to one group needs the matching change to
    // the other.
    std::atomic<float>* laOn = nullptr;
    std::atomic<float>* laEngine = nullptr;
    std::atomic<float>* laNote = nullptr;
    std::atomic<float>* laTune = nullptr;
    std::atomic<float>* laFine = nullptr;
    std::atomic<float>* laHarmonics = nullptr;
    std::atomic<float>* laNoise = nullptr;
    std::atomic<float>* laUnison = nullptr;
    std::atomic<float>* laDetune = nullptr;
    std::atomic<float>* lbOn = nullptr;
    std::atomic<float>* lbEngine = nullptr;
    std::atomic<float>* lbNote = nullptr;
    std::atomic<float>* lbTune = nullptr;
    std::atomic<float>* lbFine = nullptr;
    std::atomic<float>* lbHarmonics = nullptr;
    std::atomic<float>* lbNoise = nullptr;
    std::atomic<float>* lbUnison = nullptr;
    std::atomic<float>* lbDetune = nullptr;
    std::atomic<float>* gate = nullptr;
    std::atomic<float>* waveA = nullptr;
    std::atomic<float>* waveB = nullptr;
    std::atomic<float>* octave = nullptr;
    std::atomic<float>* fine = nullptr;
    std::atomic<float>* unison = nullptr;
    std::atomic<float>* subLevel = nullptr;
    std::atomic<float>* noiseLevel = nullptr;
    std::atomic<float>* glide = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* decay = nullptr;
    std::atomic<float>* sustain = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* polyphony = nullptr;
    std::atomic<float>* excite = nullptr;
    std::atomic<float>* voiceTrack = nullptr;
    std::atomic<float>* scaleLock = nullptr;
    std::atomic<float>* vocBands = nullptr;
    std::atomic<float>* vocAttack = nullptr;
    std::atomic<float>* vocRelease = nullptr;
    std::atomic<float>* vocCarrier = nullptr;
    std::atomic<float>* vocModulator = nullptr;
    std::atomic<float>* vocSource = nullptr;
    std::atomic<float>* driveOn = nullptr;
    std::atomic<float>* warmth = nullptr;
    std::atomic<float>* driveMix = nullptr;
    std::atomic<float>* filterOn = nullptr;
    std::atomic<float>* filterType = nullptr;
    std::atomic<float>* chorusOn = nullptr;
    std::atomic<float>* chorusRate = nullptr;
    std::atomic<float>* chorusMix = nullptr;
    std::atomic<float>* delayOn = nullptr;
    std::atomic<float>* delaySync = nullptr;
    std::atomic<float>* delayTime = nullptr;
    std::atomic<float>* delayDiv = nullptr;
    std::atomic<float>* feedback = nullptr;
    std::atomic<float>* reverbOn = nullptr;
    std::atomic<float>* reverbSize = nullptr;
    std::atomic<float>* damping = nullptr;
    std::atomic<float>* fxMix = nullptr;
    std::atomic<float>* eqOn = nullptr;
    std::atomic<float>* eqLow = nullptr;
    std::atomic<float>* eqMid = nullptr;
    std::atomic<float>* eqHigh = nullptr;
    // The lfo1 and lfo2 groups mirror each other. lfo1Dest and lfo2Dest hold a choice index as a
    // float; once converted to int, it selects the entry in destinations and destinationFloats,
    // with 0 landing on the null slot.
    std::atomic<float>* lfo1Shape = nullptr;
    std::atomic<float>* lfo1Rate = nullptr;
    std::atomic<float>* lfo1Sync = nullptr;
    std::atomic<float>* lfo1Div = nullptr;
    std::atomic<float>* lfo1Depth = nullptr;
    std::atomic<float>* lfo1Dest = nullptr;
    std::atomic<float>* lfo1Amount = nullptr;
    std::atomic<float>* lfo2Shape = nullptr;
    std::atomic<float>* lfo2Rate = nullptr;
    std::atomic<float>* lfo2Sync = nullptr;
    std::atomic<float>* lfo2Div = nullptr;
    std::atomic<float>* lfo2Depth = nullptr;
    std::atomic<float>* lfo2Dest = nullptr;
    std::atomic<float>* lfo2Amount = nullptr;
    std::atomic<float>* bypass = nullptr;
    std::atomic<float>* guard = nullptr;

    // These 27 fields match the 27 destination slots. They are held as parameter objects rather
    // than atomic values, so valueOf does not apply to them, and a caller must check for null
    // itself before reading one.
    juce::RangedAudioParameter* pitchShift = nullptr;
    juce::RangedAudioParameter* formant = nullptr;
    juce::RangedAudioParameter* character = nullptr;
    juce::RangedAudioParameter* brightness = nullptr;
    juce::RangedAudioParameter* presence = nullptr;
    juce::RangedAudioParameter* width = nullptr;
    juce::RangedAudioParameter* voiceBlend = nullptr;
    juce::RangedAudioParameter* synthBlend = nullptr;
    juce::RangedAudioParameter* oscMix = nullptr;
    juce::RangedAudioParameter* detune = nullptr;
    juce::RangedAudioParameter* vocEmphasis = nullptr;
    juce::RangedAudioParameter* vocMix = nullptr;
    juce::RangedAudioParameter* cutoff = nullptr;
    juce::RangedAudioParameter* resonance = nullptr;
    juce::RangedAudioParameter* drive = nullptr;
    juce::RangedAudioParameter* chorusDepth = nullptr;
    juce::RangedAudioParameter* delayMix = nullptr;
    juce::RangedAudioParameter* reverbMix = nullptr;
    juce::RangedAudioParameter* outGain = nullptr;
    juce::RangedAudioParameter* laGain = nullptr;
    juce::RangedAudioParameter* lbGain = nullptr;
    juce::RangedAudioParameter* laFormant = nullptr;
    juce::RangedAudioParameter* lbFormant = nullptr;
    juce::RangedAudioParameter* laPan = nullptr;
    juce::RangedAudioParameter* lbPan = nullptr;
    juce::RangedAudioParameter* vocShift = nullptr;
    juce::RangedAudioParameter* vocBandWidth = nullptr;
};

// Reads a cached raw value; a missing parameter reads as 0.
inline float valueOf (const std::atomic<float>* value) noexcept { return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f; }

} // namespace kestralum
