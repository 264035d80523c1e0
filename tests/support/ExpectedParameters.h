/*
 * Holds a constant table of parameter expectations and a lookup by id. Each row's position is its
 * host index, so inserting a row moves every later one, and the processor checked against it must
 * match. findParameter searches by id and ignores position. kNumExpectedParameters counts the rows
 * at compile time.
 */
#pragma once

#include <cstring>

// What a host must see: the parameters in host order with name, range, step (0 for a
// continuous range), default (in the parameter's own units) and the text shown at the default.
// Written down apart from the processor so that the layout and the presets are checked against it.

namespace kestralum::test
{

struct ExpectedParameter
{
    // Matched exactly and case-sensitively by findParameter.
    const char* id;
    // The name a host shows, e.g. Input Sensitivity for inputGain.
    const char* name;
    // Range ends in the parameter's own units; in every row minimum is below maximum, e.g. -24 to
    // 24 for inputGain.
    double minimum;
    double maximum;
    // 0 marks a continuous range; otherwise the range holds (maximum - minimum) / step + 1 values,
    // e.g. 12 for rootNote (0 to 11 by 1) and 481 for inputGain (-24 to 24 by 0.1).
    double step;
    // Lies within the range in every row, e.g. 0.5 inside 0.25 to 3 for vocBandWidth is not it:
    // vocBandWidth defaults to 1, shown as x1.00.
    double defaultValue;
    // Compared as an exact string, units and spacing included: continuous 0 to 1 ranges show as a
    // percentage (sustain 0.8 is 80 %), and pans show a side, -0.3 as L30 and 0.3 as R30.
    const char* defaultText;
};

// Rows with a 0 to 1 range and step 1 are switches shown as On or Off. Other step-1 rows from 0
// are choice lists whose default text names the chosen entry, e.g. scale 0 to 12 offers 13 entries
// with entry 1, Major, as default. lfo1Dest and lfo2Dest offer 28 entries from 0 to 27.
inline constexpr ExpectedParameter kExpectedParameters[] = {
    { "inputGain", "Input Sensitivity", -24, 24, 0.1, 0, "0.0 dB" },
    { "tracking", "Pitch Tracking", 0, 1, 0, 0.4, "40 %" },
    { "rootNote", "Root Note", 0, 11, 1, 0, "C" },
    { "scale", "Scale", 0, 12, 1, 1, "Major" },
    { "correctMode", "Correction Mode", 0, 2, 1, 0, "Auto" },
    { "correction", "Pitch Correction", 0, 1, 0, 1, "100 %" },
    { "keepVibrato", "Keep Vibrato", 0, 1, 0, 0, "0 %" },
    { "noteC", "Note C", 0, 1, 1, 1, "On" },
    { "noteCs", "Note C#", 0, 1, 1, 1, "On" },
    { "noteD", "Note D", 0, 1, 1, 1, "On" },
    { "noteDs", "Note D#", 0, 1, 1, 1, "On" },
    { "noteE", "Note E", 0, 1, 1, 1, "On" },
    { "noteF", "Note F", 0, 1, 1, 1, "On" },
    { "noteFs", "Note F#", 0, 1, 1, 1, "On" },
    { "noteG", "Note G", 0, 1, 1, 1, "On" },
    { "noteGs", "Note G#", 0, 1, 1, 1, "On" },
    { "noteA", "Note A", 0, 1, 1, 1, "On" },
    { "noteAs", "Note A#", 0, 1, 1, 1, "On" },
    { "noteB", "Note B", 0, 1, 1, 1, "On" },
    { "retune", "Pitch Glide", 0, 500, 0, 50, "50 ms" },
    { "formant", "Formant Shift", -12, 12, 0.01, 0, "0.00 st" },
    { "character", "Voice Character", -1, 1, 0, 0, "0 %" },
    { "synthBlend", "Synth Blend", 0, 1, 0, 0, "0 %" },
    { "mix", "Master Mix", 0, 1, 0, 1, "100 %" },
    { "pitchShift", "Pitch Shift", -24, 24, 0.01, 0, "0.00 st" },
    { "brightness", "Brightness", -12, 12, 0.1, 0, "0.0 dB" },
    { "presence", "Presence", -12, 12, 0.1, 0, "0.0 dB" },
    { "unvoiced", "Unvoiced", 0, 1, 0, 0.5, "50 %" },
    { "width", "Stereo Width", 0, 1, 0, 0.3, "30 %" },
    { "voiceBlend", "Voice Blend", 0, 1, 0, 1, "100 %" },
    { "chordType", "Chord Type", 0, 8, 1, 0, "Keys Only" },
    { "arpMode", "Arp Mode", 0, 4, 1, 0, "Off" },
    { "arpRate", "Arp Rate", 0, 13, 1, 2, "1/16" },
    { "arpOctaves", "Arp Octaves", 1, 3, 1, 1, "+1 oct" },
    { "arpGate", "Arp Gate", 0, 1, 0, 0.8, "80 %" },
    { "tolCents", "Note Tolerance", 0, 200, 1, 30, "30 ct" },
    { "tolTime", "Tolerance Time", 0, 500, 0, 20, "20 ms" },
    { "laOn", "Layer A On", 0, 1, 1, 1, "On" },
    { "laEngine", "Layer A Engine", 0, 3, 1, 0, "Voice" },
    { "laNote", "Layer A Note", 0, 4, 1, 1, "Chord 2" },
    { "laTune", "Layer A Tune", -24, 24, 1, 0, "0 st" },
    { "laFine", "Layer A Fine", -100, 100, 0.1, 0, "0.0 ct" },
    { "laFormant", "Layer A Formant", -12, 12, 0.01, 0, "0.00 st" },
    { "laGain", "Layer A Gain", -40, 6, 0.1, -3, "-3.0 dB" },
    { "laPan", "Layer A Pan", -1, 1, 0, -0.3, "L30" },
    { "laHarmonics", "Layer A Harmonics", 0, 1, 0, 0.5, "50 %" },
    { "laNoise", "Layer A Noise", 0, 1, 0, 0, "0 %" },
    { "laUnison", "Layer A Unison", 1, 4, 1, 1, "1x" },
    { "laDetune", "Layer A Detune", 0, 50, 0.1, 16, "+16.0 ct" },
    { "lbOn", "Layer B On", 0, 1, 1, 1, "On" },
    { "lbEngine", "Layer B Engine", 0, 3, 1, 0, "Voice" },
    { "lbNote", "Layer B Note", 0, 4, 1, 2, "Chord 3" },
    { "lbTune", "Layer B Tune", -24, 24, 1, 0, "0 st" },
    { "lbFine", "Layer B Fine", -100, 100, 0.1, 0, "0.0 ct" },
    { "lbFormant", "Layer B Formant", -12, 12, 0.01, 0, "0.00 st" },
    { "lbGain", "Layer B Gain", -40, 6, 0.1, -3, "-3.0 dB" },
    { "lbPan", "Layer B Pan", -1, 1, 0, 0.3, "R30" },
    { "lbHarmonics", "Layer B Harmonics", 0, 1, 0, 0.5, "50 %" },
    { "lbNoise", "Layer B Noise", 0, 1, 0, 0, "0 %" },
    { "lbUnison", "Layer B Unison", 1, 4, 1, 1, "1x" },
    { "lbDetune", "Layer B Detune", 0, 50, 0.1, 16, "+16.0 ct" },
    { "gate", "Input Gate", -90, -20, 0.1, -65, "-65.0 dB" },
    { "waveA", "Osc A Wave", 0, 4, 1, 2, "Saw" },
    { "waveB", "Osc B Wave", 0, 4, 1, 3, "Square" },
    { "oscMix", "Osc Mix", 0, 1, 0, 0.3, "30 %" },
    { "octave", "Octave", -2, 2, 1, 0, "0 oct" },
    { "fine", "Fine Tune", -100, 100, 0.1, 0, "0.0 ct" },
    { "detune", "Detune", 0, 50, 0.1, 12, "+12.0 ct" },
    { "unison", "Unison", 1, 4, 1, 2, "2x" },
    { "subLevel", "Sub Osc", 0, 1, 0, 0.2, "20 %" },
    { "noiseLevel", "Noise", 0, 1, 0, 0, "0 %" },
    { "glide", "Glide", 0, 1000, 0, 0, "0.0 ms" },
    { "attack", "Attack", 1, 5000, 0, 10, "10 ms" },
    { "decay", "Decay", 1, 5000, 0, 300, "300 ms" },
    { "sustain", "Sustain", 0, 1, 0, 0.8, "80 %" },
    { "release", "Release", 5, 8000, 0, 250, "250 ms" },
    { "polyphony", "Polyphony", 1, 16, 1, 8, "8 voices" },
    { "excite", "Voice Excite", 0, 1, 0, 0, "0 %" },
    { "voiceTrack", "Voice Track", 0, 1, 1, 0, "Off" },
    { "scaleLock", "Scale Lock MIDI", 0, 1, 1, 0, "Off" },
    { "vocBands", "Vocoder Bands", 4, 32, 1, 16, "16 bands" },
    { "vocEmphasis", "Band Emphasis", -12, 12, 0.1, 3, "+3.0 dB" },
    { "vocAttack", "Vocoder Attack", 0.5, 100, 0, 5, "5.0 ms" },
    { "vocRelease", "Vocoder Release", 5, 1000, 0, 80, "80 ms" },
    { "vocCarrier", "Carrier Level", -24, 12, 0.1, 0, "0.0 dB" },
    { "vocModulator", "Modulator Level", -24, 24, 0.1, 0, "0.0 dB" },
    { "vocMix", "Vocoder Mix", 0, 1, 0, 0, "0 %" },
    { "vocSource", "Carrier Source", 0, 2, 1, 0, "Synth" },
    { "vocShift", "Vocoder Shift", -12, 12, 0.01, 0, "0.00 st" },
    { "vocBandWidth", "Vocoder Band Width", 0.25, 3, 0, 1, "x1.00" },
    { "driveOn", "Drive On", 0, 1, 1, 0, "Off" },
    { "drive", "Drive", 0, 36, 0.1, 9, "+9.0 dB" },
    { "warmth", "Warmth", 0, 1, 0, 0.3, "30 %" },
    { "driveMix", "Drive Mix", 0, 1, 0, 1, "100 %" },
    { "filterOn", "Filter On", 0, 1, 1, 0, "Off" },
    { "filterType", "Filter Type", 0, 2, 1, 0, "Low" },
    { "cutoff", "Filter Cutoff", 20, 20000, 0, 6000, "6.00 kHz" },
    { "resonance", "Filter Resonance", 0, 1, 0, 0.2, "20 %" },
    { "chorusOn", "Chorus On", 0, 1, 1, 0, "Off" },
    { "chorusRate", "Chorus Rate", 0.05, 5, 0, 0.6, "0.60 Hz" },
    { "chorusDepth", "Chorus Depth", 0, 1, 0, 0.35, "35 %" },
    { "chorusMix", "Chorus Mix", 0, 1, 0, 0.4, "40 %" },
    { "delayOn", "Delay On", 0, 1, 1, 0, "Off" },
    { "delaySync", "Delay Sync", 0, 1, 1, 1, "On" },
    { "delayTime", "Delay Time", 10, 2000, 0, 350, "350 ms" },
    { "delayDiv", "Delay Division", 0, 13, 1, 6, "1/8D" },
    { "feedback", "Delay Feedback", 0, 1, 0, 0.35, "35 %" },
    { "delayMix", "Delay Mix", 0, 1, 0, 0.25, "25 %" },
    { "reverbOn", "Reverb On", 0, 1, 1, 0, "Off" },
    { "reverbSize", "Reverb Size", 0, 1, 0, 0.55, "55 %" },
    { "damping", "Reverb Damping", 0, 1, 0, 0.45, "45 %" },
    { "reverbMix", "Reverb Mix", 0, 1, 0, 0.25, "25 %" },
    { "fxMix", "FX Mix", 0, 1, 0, 1, "100 %" },
    { "eqOn", "EQ On", 0, 1, 1, 0, "Off" },
    { "eqLow", "EQ Low", -15, 15, 0.1, 0, "0.0 dB" },
    { "eqMid", "EQ Mid", -15, 15, 0.1, 0, "0.0 dB" },
    { "eqHigh", "EQ High", -15, 15, 0.1, 0, "0.0 dB" },
    { "lfo1Shape", "LFO 1 Shape", 0, 6, 1, 0, "Sine" },
    { "lfo1Rate", "LFO 1 Rate", 0.01, 20, 0, 0.8, "0.80 Hz" },
    { "lfo1Sync", "LFO 1 Sync", 0, 1, 1, 0, "Off" },
    { "lfo1Div", "LFO 1 Division", 0, 13, 1, 8, "1/4" },
    { "lfo1Depth", "LFO 1 Depth", 0, 1, 0, 1, "100 %" },
    { "lfo1Dest", "LFO 1 Destination", 0, 27, 1, 0, "None" },
    { "lfo1Amount", "LFO 1 Amount", -1, 1, 0, 0, "0 %" },
    { "lfo2Shape", "LFO 2 Shape", 0, 6, 1, 0, "Sine" },
    { "lfo2Rate", "LFO 2 Rate", 0.01, 20, 0, 3, "3.00 Hz" },
    { "lfo2Sync", "LFO 2 Sync", 0, 1, 1, 0, "Off" },
    { "lfo2Div", "LFO 2 Division", 0, 13, 1, 8, "1/4" },
    { "lfo2Depth", "LFO 2 Depth", 0, 1, 0, 1, "100 %" },
    { "lfo2Dest", "LFO 2 Destination", 0, 27, 1, 0, "None" },
    { "lfo2Amount", "LFO 2 Amount", -1, 1, 0, 0, "0 %" },
    { "outGain", "Output Level", -24, 12, 0.1, 0, "0.0 dB" },
    { "bypass", "Bypass", 0, 1, 1, 0, "Off" },
    { "guard", "Clip Guard", 0, 1, 1, 1, "On" },
};

// Dividing the array's size by one row's size counts the rows, so adding or removing a row updates
// the count with no further edit.
inline constexpr int kNumExpectedParameters = (int) (sizeof (kExpectedParameters) / sizeof (kExpectedParameters[0]));

inline const ExpectedParameter* findParameter (const char* id)
{
    // A linear scan in host order; strcmp needs id to be a non-null, NUL-terminated string.
    for (const auto& p : kExpectedParameters)
        if (std::strcmp (p.id, id) == 0)
            return &p;
    // nullptr for an id the table lacks, including one differing only in case.
    return nullptr;
}

} // namespace kestralum::test
