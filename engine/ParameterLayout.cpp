/*
 * Builds the plugin's parameter layout and the text functions its parameters show and parse. Small
 * adders wrap each JUCE parameter type with an ID at version hint 1; the float and int ones attach
 * a value-to-text and a text-to-value function. createParameterLayout calls them in a fixed order,
 * and addLayerGroup and addLfoGroup repeat one block of parameters under two prefixes. The choice
 * lists, makeSkewedRange, divisionToBeats and the text functions sit outside the anonymous
 * namespace, and a choice's index in its list is the value its parameter stores.
 */
#include "engine/ParameterLayout.h"

#include "engine/DiscreteIntParameter.h"

#include <cmath>

namespace kestralum
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatToText = std::function<juce::String (float)>;
using TextToFloat = std::function<float (const juce::String&)>;

// Beats for each entry of divisionChoices, in the same order, with "1/4" (index 8) as 1.0.
// Triplets are two thirds of the straight value (1/16T = 0.25 × 2/3 = 1/6) and dotted values one
// and a half times it (1/8D = 0.75).
constexpr float kDivisionBeats[14] = { 0.125f, 1.0f / 6.0f, 0.25f, 0.375f, 1.0f / 3.0f, 0.5f, 0.75f,
                                       2.0f / 3.0f, 1.0f, 1.5f, 2.0f, 4.0f, 8.0f, 16.0f };

// Every parameter gets version hint 1.
juce::ParameterID makeId (const juce::String& id) { return juce::ParameterID { id, 1 }; }

juce::String keepCharacters (const juce::String& text, const char* allowed)
{
    // Keeps only the listed characters, e.g. "-12.5 dB" with digits, minus and point becomes
    // "-12.5".
    return text.retainCharacters (allowed);
}

// Whole-number parse that also accepts a leading "+" ("+2 oct").
int textToInt (const juce::String& text)
{
    auto trimmed = text.trimStart();
    // Example: "+2 oct" becomes "2 oct", whose leading number gives 2.
    if (trimmed.startsWithChar ('+'))
        trimmed = trimmed.substring (1);
    return trimmed.getIntValue();
}

void addFloatParameter (Layout& layout, const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue, FloatToText toText,
                        TextToFloat fromText, const juce::String& label = {})
{
    // The wrappers drop the maximum-length argument JUCE passes, so the text functions take only
    // the value.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (label)
                          .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
                          .withValueFromStringFunction ([fromText] (const juce::String& t) { return fromText (t); });
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId (id), name, range, defaultValue, attributes));
}

void addPercentParameter (Layout& layout, const juce::String& id, const juce::String& name, float defaultValue)
{
    // The value is 0 to 1 and is shown as a percentage; "45 %" parses back to 0.45.
    addFloatParameter (layout, id, name, { 0.0f, 1.0f }, defaultValue, percentToText, textToPercent);
}

void addIntParameter (Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum,
                      int defaultValue, const juce::String& suffix)
{
    // The suffix is captured by value, so the lambda keeps its own copy after this call returns.
    auto attributes = juce::AudioParameterIntAttributes()
                          .withStringFromValueFunction ([suffix] (int v, int) { return intToTextWithSuffix (v, suffix); })
                          .withValueFromStringFunction (textToInt);
    layout.add (std::make_unique<DiscreteIntParameter> (makeId (id), name, minimum, maximum, defaultValue, attributes));
}

void addBoolParameter (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue));
}

void addChoiceParameter (Layout& layout, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (id), name, choices, defaultIndex));
}

// A stepped range snaps to the interval, e.g. 0.1 dB; a continuous one has no step.
juce::NormalisableRange<float> stepped (float start, float end, float interval) { return { start, end, interval }; }

juce::NormalisableRange<float> continuous (float start, float end) { return { start, end }; }

// Non-positive values get no prefix; negatives bring their own minus from the number.
juce::String signPrefix (bool positive) { return positive ? "+" : ""; }

void addLayerGroup (Layout& layout, const juce::String& prefix, const juce::String& idPrefix, int noteDefault,
                    float panDefault)
{
    // Example: "Layer A " + "Gain" gives the name "Layer A Gain", and "la" + "Gain" gives the ID
    // "laGain".
    const auto name = [&prefix] (const char* suffix) { return prefix + suffix; };
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };

    addBoolParameter (layout, id ("On"), name ("On"), true);
    addChoiceParameter (layout, id ("Engine"), name ("Engine"), layerEngineChoices(), 0);
    // noteDefault indexes layerNoteChoices, so 1 is "Chord 2" and 2 is "Chord 3".
    addChoiceParameter (layout, id ("Note"), name ("Note"), layerNoteChoices(), noteDefault);
    addIntParameter (layout, id ("Tune"), name ("Tune"), -24, 24, 0, " st");
    addFloatParameter (layout, id ("Fine"), name ("Fine"), stepped (-100.0f, 100.0f, 0.1f), 0.0f, centsToText, textToValue);
    addFloatParameter (layout, id ("Formant"), name ("Formant"), stepped (-12.0f, 12.0f, 0.01f), 0.0f, semitonesToText, textToValue);
    addFloatParameter (layout, id ("Gain"), name ("Gain"), stepped (-40.0f, 6.0f, 0.1f), -3.0f, decibelsToText, textToValue);
    addFloatParameter (layout, id ("Pan"), name ("Pan"), continuous (-1.0f, 1.0f), panDefault, panToText, textToPan);
    addPercentParameter (layout, id ("Harmonics"), name ("Harmonics"), 0.5f);
    addPercentParameter (layout, id ("Noise"), name ("Noise"), 0.0f);
    addIntParameter (layout, id ("Unison"), name ("Unison"), 1, 4, 1, "x");
    addFloatParameter (layout, id ("Detune"), name ("Detune"), stepped (0.0f, 50.0f, 0.1f), 16.0f, centsToText, textToValue);
}

void addLfoGroup (Layout& layout, int number, float rateDefault)
{
    // Number 1 gives names such as "LFO 1 Rate" and IDs such as "lfo1Rate".
    const juce::String prefix = "LFO " + juce::String (number) + " ";
    const juce::String idPrefix = "lfo" + juce::String (number);
    const auto name = [&prefix] (const char* suffix) { return prefix + suffix; };
    const auto id = [&idPrefix] (const char* suffix) { return idPrefix + suffix; };

    addChoiceParameter (layout, id ("Shape"), name ("Shape"), lfoShapeChoices(), 0);
    addFloatParameter (layout, id ("Rate"), name ("Rate"), makeSkewedRange (0.01f, 20.0f, 1.5f), rateDefault, hzToText, textToValue);
    addBoolParameter (layout, id ("Sync"), name ("Sync"), false);
    // Default index 8 is "1/4", which divisionToBeats maps to 1 beat.
    addChoiceParameter (layout, id ("Div"), name ("Division"), divisionChoices(), 8);
    addPercentParameter (layout, id ("Depth"), name ("Depth"), 1.0f);
    addChoiceParameter (layout, id ("Dest"), name ("Destination"), lfoDestinationChoices(), 0);
    addFloatParameter (layout, id ("Amount"), name ("Amount"), continuous (-1.0f, 1.0f), 0.0f, signedPercentToText, textToPercent);
}
} // namespace

// The index is clamped to 0..13, so -1 reads 0.125 and 20 reads 16.
float divisionToBeats (int index) { return kDivisionBeats[juce::jlimit (0, 13, index)]; }

juce::NormalisableRange<float> makeSkewedRange (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end);
    // The skew puts centre at the middle of the normalised range, since ((centre − start)/(end −
    // start))^skew = 0.5. Example: 0..500 with centre 60 gives 0.12 and skew ≈ 0.327, and
    // 0.12^0.327 ≈ 0.5. centre must lie strictly between start and end.
    range.skew = (float) (std::log (0.5) / std::log ((double) (centre - start) / (double) (end - start)));
    return range;
}

// Entries run in semitones upward from C; createParameterLayout also uses them to name the twelve
// note switches.
juce::StringArray rootNoteChoices() { return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }; }

juce::StringArray scaleChoices()
{
    return { "Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Melodic Minor", "Dorian", "Phrygian",
             "Lydian", "Mixolydian", "Locrian", "Major Pentatonic", "Minor Pentatonic", "Blues" };
}

juce::StringArray correctModeChoices() { return { "Auto", "Scale", "MIDI" }; }

juce::StringArray chordTypeChoices()
{
    return { "Keys Only", "Triad", "Sus2", "Sus4", "Seventh", "Add9", "Power", "Octaves", "Open" };
}

juce::StringArray arpModeChoices() { return { "Off", "Up", "Down", "Up-Down", "Random" }; }

juce::StringArray divisionChoices()
{
    // The order must match kDivisionBeats entry for entry, because divisionToBeats reads that
    // table by the same index.
    return { "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2", "1/1", "2/1", "4/1" };
}

juce::StringArray layerEngineChoices() { return { "Voice", "Vocoder", "Talkbox", "Synth" }; }
juce::StringArray layerNoteChoices() { return { "Lead", "Chord 2", "Chord 3", "Bass", "Arp" }; }
juce::StringArray oscWaveChoices() { return { "Sine", "Triangle", "Saw", "Square", "Pulse" }; }
juce::StringArray carrierSourceChoices() { return { "Synth", "Buzz", "Noise" }; }
juce::StringArray filterTypeChoices() { return { "Low", "Band", "High" }; }
juce::StringArray lfoShapeChoices() { return { "Sine", "Triangle", "Saw", "Square", "S&H", "Gate", "Voice Env" }; }

juce::StringArray lfoDestinationChoices()
{
    // Index 0, "None", is the default destination for both LFOs.
    return { "None", "Pitch Shift", "Formant", "Character", "Brightness", "Presence", "Width", "Voice Blend",
             "Synth Blend", "Osc Mix", "Synth Detune", "Vocoder Emphasis", "Vocoder Mix", "Filter Cutoff",
             "Filter Resonance", "Drive", "Chorus Depth", "Delay Mix", "Reverb Mix", "Output Level",
             "Layer A Gain", "Layer B Gain", "Layer A Formant", "Layer B Formant", "Layer A Pan", "Layer B Pan",
             "Vocoder Shift", "Vocoder Band Width" };
}

// Example: 0.453 rounds to "45 %".
juce::String percentToText (float value) { return juce::String (juce::roundToInt (value * 100.0f)) + " %"; }

juce::String signedPercentToText (float value)
{
    // The sign comes from the rounded number, so 0.004 shows "0 %" and not "+0 %".
    const int n = juce::roundToInt (value * 100.0f);
    return signPrefix (n > 0) + juce::String (n) + " %";
}

juce::String decibelsToText (float value) { return signPrefix (value > 0.04f) + juce::String (value, 1) + " dB"; }
juce::String semitonesToText (float value) { return signPrefix (value > 0.004f) + juce::String (value, 2) + " st"; }
juce::String centsToText (float value) { return signPrefix (value > 0.04f) + juce::String (value, 1) + " ct"; }
juce::String centsToTextInt (float value) { return juce::String (juce::roundToInt (value)) + " ct"; }
// Example: 1 shows as "x1.00".
juce::String ratioToText (float value) { return "x" + juce::String (value, 2); }

// Skewed ranges hand back 9.99999 for 10: decide the notation on the value as shown.
float cleaned (float value) { return (float) (std::round ((double) value * 1.0e4) / 1.0e4); }

juce::String msToText (float value)
{
    value = cleaned (value);
    // At 1000 and above the value shows in seconds: 1500 gives "1.50 s". Below 10 it keeps one
    // decimal ("5.0 ms"), and otherwise none ("350 ms").
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 2) + " s";
    return (value < 10.0f ? juce::String (value, 1) : juce::String (value, 0)) + " ms";
}

juce::String hzToText (float value)
{
    value = cleaned (value);
    // Examples: 6000 gives "6.00 kHz", 0.8 gives "0.80 Hz", 20 gives "20.0 Hz" and 350 gives "350
    // Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 2) + " kHz";
    if (value < 10.0f)
        return juce::String (value, 2) + " Hz";
    if (value < 100.0f)
        return juce::String (value, 1) + " Hz";
    return juce::String (value, 0) + " Hz";
}

juce::String panToText (float value)
{
    // Example: -0.3 gives "L30", 0.3 gives "R30", and anything rounding to 0 gives "C".
    const int n = juce::roundToInt (value * 100.0f);
    if (n == 0)
        return "C";
    return n < 0 ? "L" + juce::String (-n) : "R" + juce::String (n);
}

juce::String gateToText (float value)
{
    // Values that would print as "-90.0" show "Off" instead, matching textToGate.
    if (value <= -89.95f)
        return "Off";
    return juce::String (value, 1) + " dB";
}

juce::String intToTextWithSuffix (int value, const juce::String& suffix)
{
    // Only the " oct" suffix gets a plus: 2 gives "+2 oct", while 2 with "x" gives "2x".
    return signPrefix (suffix == " oct" && value > 0) + juce::String (value) + suffix;
}

float textToValue (const juce::String& text)
{
    // The else-if chain multiplies at most once. Examples: "1.2 kHz" gives 1200, "1.5k" gives
    // 1500, "2.5 s" gives 2500, and "350 ms" stays 350.
    double value = keepCharacters (text, "-0123456789.").getDoubleValue();
    const auto lower = text.toLowerCase();

    if (lower.contains ("khz"))
        value *= 1000.0;
    else if (lower.endsWith ("k"))
        value *= 1000.0;
    else if (lower.endsWith (" s"))
        value *= 1000.0;
    else if (lower.endsWith ("s") && ! lower.contains ("ms"))
        value *= 1000.0;

    return (float) value;
}

float textToPercent (const juce::String& text)
{
    // Example: "-30 %" gives -0.3.
    return (float) (keepCharacters (text, "-0123456789.").getDoubleValue() / 100.0);
}

float textToPan (const juce::String& text)
{
    // The minus is not kept, so the sign comes only from the next line; "R30" gives 0.3 and "C"
    // gives 0.
    const float magnitude = (float) (keepCharacters (text, "0123456789.").getDoubleValue() / 100.0);
    // "L30" and "-30" both mean left.
    const bool left = text.containsIgnoreCase ("L") || text.trimStart().startsWithChar ('-');
    return left ? -magnitude : magnitude;
}

float textToGate (const juce::String& text)
{
    // "Off" is the gate's minimum, not a strong gate.
    if (text.trim().equalsIgnoreCase ("off"))
        return -90.0f;
    return textToValue (text);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Parameters enter the layout in the order of these calls.
    Layout layout;

    addFloatParameter (layout, "inputGain", "Input Sensitivity", stepped (-24.0f, 24.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addPercentParameter (layout, "tracking", "Pitch Tracking", 0.4f);
    addChoiceParameter (layout, "rootNote", "Root Note", rootNoteChoices(), 0);
    addChoiceParameter (layout, "scale", "Scale", scaleChoices(), 1);
    addChoiceParameter (layout, "correctMode", "Correction Mode", correctModeChoices(), 0);
    addPercentParameter (layout, "correction", "Pitch Correction", 1.0f);
    addPercentParameter (layout, "keepVibrato", "Keep Vibrato", 0.0f);

    // IDs pair with names by index, e.g. "noteCs" with "Note C#"; all twelve notes default to on.
    static const char* const noteIds[] = { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF",
                                           "noteFs", "noteG", "noteGs", "noteA", "noteAs", "noteB" };
    const auto noteNames = rootNoteChoices();
    for (int i = 0; i < 12; ++i)
        addBoolParameter (layout, noteIds[i], "Note " + noteNames[i], true);

    addFloatParameter (layout, "retune", "Pitch Glide", makeSkewedRange (0.0f, 500.0f, 60.0f), 50.0f, msToText, textToValue);
    addFloatParameter (layout, "formant", "Formant Shift", stepped (-12.0f, 12.0f, 0.01f), 0.0f, semitonesToText, textToValue);
    addFloatParameter (layout, "character", "Voice Character", continuous (-1.0f, 1.0f), 0.0f, signedPercentToText, textToPercent);
    addPercentParameter (layout, "synthBlend", "Synth Blend", 0.0f);
    addPercentParameter (layout, "mix", "Master Mix", 1.0f);
    addFloatParameter (layout, "pitchShift", "Pitch Shift", stepped (-24.0f, 24.0f, 0.01f), 0.0f, semitonesToText, textToValue);
    addFloatParameter (layout, "brightness", "Brightness", stepped (-12.0f, 12.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addFloatParameter (layout, "presence", "Presence", stepped (-12.0f, 12.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addPercentParameter (layout, "unvoiced", "Unvoiced", 0.5f);
    addPercentParameter (layout, "width", "Stereo Width", 0.3f);
    addPercentParameter (layout, "voiceBlend", "Voice Blend", 1.0f);
    addChoiceParameter (layout, "chordType", "Chord Type", chordTypeChoices(), 0);
    addChoiceParameter (layout, "arpMode", "Arp Mode", arpModeChoices(), 0);
    addChoiceParameter (layout, "arpRate", "Arp Rate", divisionChoices(), 2);
    addIntParameter (layout, "arpOctaves", "Arp Octaves", 1, 3, 1, " oct");
    addPercentParameter (layout, "arpGate", "Arp Gate", 0.8f);
    addFloatParameter (layout, "tolCents", "Note Tolerance", stepped (0.0f, 200.0f, 1.0f), 30.0f, centsToTextInt, textToValue);
    addFloatParameter (layout, "tolTime", "Tolerance Time", makeSkewedRange (0.0f, 500.0f, 60.0f), 20.0f, msToText, textToValue);

    // The two layers differ only in prefixes, default note and mirrored default pan.
    addLayerGroup (layout, "Layer A ", "la", 1, -0.3f);
    addLayerGroup (layout, "Layer B ", "lb", 2, 0.3f);

    addFloatParameter (layout, "gate", "Input Gate", stepped (-90.0f, -20.0f, 0.1f), -65.0f, gateToText, textToGate);
    addChoiceParameter (layout, "waveA", "Osc A Wave", oscWaveChoices(), 2);
    addChoiceParameter (layout, "waveB", "Osc B Wave", oscWaveChoices(), 3);
    addPercentParameter (layout, "oscMix", "Osc Mix", 0.3f);
    addIntParameter (layout, "octave", "Octave", -2, 2, 0, " oct");
    addFloatParameter (layout, "fine", "Fine Tune", stepped (-100.0f, 100.0f, 0.1f), 0.0f, centsToText, textToValue);
    addFloatParameter (layout, "detune", "Detune", stepped (0.0f, 50.0f, 0.1f), 12.0f, centsToText, textToValue);
    addIntParameter (layout, "unison", "Unison", 1, 4, 2, "x");
    addPercentParameter (layout, "subLevel", "Sub Osc", 0.2f);
    addPercentParameter (layout, "noiseLevel", "Noise", 0.0f);
    addFloatParameter (layout, "glide", "Glide", makeSkewedRange (0.0f, 1000.0f, 120.0f), 0.0f, msToText, textToValue);
    // Attack, decay and release use skewed ranges, so their centres (200, 400 and 600 ms) sit at
    // mid travel.
    addFloatParameter (layout, "attack", "Attack", makeSkewedRange (1.0f, 5000.0f, 200.0f), 10.0f, msToText, textToValue);
    addFloatParameter (layout, "decay", "Decay", makeSkewedRange (1.0f, 5000.0f, 400.0f), 300.0f, msToText, textToValue);
    addPercentParameter (layout, "sustain", "Sustain", 0.8f);
    addFloatParameter (layout, "release", "Release", makeSkewedRange (5.0f, 8000.0f, 600.0f), 250.0f, msToText, textToValue);
    addIntParameter (layout, "polyphony", "Polyphony", 1, 16, 8, " voices");
    addPercentParameter (layout, "excite", "Voice Excite", 0.0f);
    addBoolParameter (layout, "voiceTrack", "Voice Track", false);
    addBoolParameter (layout, "scaleLock", "Scale Lock MIDI", false);

    addIntParameter (layout, "vocBands", "Vocoder Bands", 4, 32, 16, " bands");
    addFloatParameter (layout, "vocEmphasis", "Band Emphasis", stepped (-12.0f, 12.0f, 0.1f), 3.0f, decibelsToText, textToValue);
    addFloatParameter (layout, "vocAttack", "Vocoder Attack", makeSkewedRange (0.5f, 100.0f, 10.0f), 5.0f, msToText, textToValue);
    addFloatParameter (layout, "vocRelease", "Vocoder Release", makeSkewedRange (5.0f, 1000.0f, 120.0f), 80.0f, msToText, textToValue);
    addFloatParameter (layout, "vocCarrier", "Carrier Level", stepped (-24.0f, 12.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addFloatParameter (layout, "vocModulator", "Modulator Level", stepped (-24.0f, 24.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addPercentParameter (layout, "vocMix", "Vocoder Mix", 0.0f);
    addChoiceParameter (layout, "vocSource", "Carrier Source", carrierSourceChoices(), 0);
    addFloatParameter (layout, "vocShift", "Vocoder Shift", stepped (-12.0f, 12.0f, 0.01f), 0.0f, semitonesToText, textToValue);
    // The centre at 1 puts a ratio of x1.00 at mid travel between 0.25 and 3.
    addFloatParameter (layout, "vocBandWidth", "Vocoder Band Width", makeSkewedRange (0.25f, 3.0f, 1.0f), 1.0f, ratioToText, textToValue);

    addBoolParameter (layout, "driveOn", "Drive On", false);
    addFloatParameter (layout, "drive", "Drive", stepped (0.0f, 36.0f, 0.1f), 9.0f, decibelsToText, textToValue);
    addPercentParameter (layout, "warmth", "Warmth", 0.3f);
    addPercentParameter (layout, "driveMix", "Drive Mix", 1.0f);
    addBoolParameter (layout, "filterOn", "Filter On", false);
    addChoiceParameter (layout, "filterType", "Filter Type", filterTypeChoices(), 0);
    // The centre at 1000 Hz puts 1 kHz at mid travel across 20 Hz to 20 kHz.
    addFloatParameter (layout, "cutoff", "Filter Cutoff", makeSkewedRange (20.0f, 20000.0f, 1000.0f), 6000.0f, hzToText, textToValue);
    addPercentParameter (layout, "resonance", "Filter Resonance", 0.2f);
    addBoolParameter (layout, "chorusOn", "Chorus On", false);
    addFloatParameter (layout, "chorusRate", "Chorus Rate", makeSkewedRange (0.05f, 5.0f, 0.8f), 0.6f, hzToText, textToValue);
    addPercentParameter (layout, "chorusDepth", "Chorus Depth", 0.35f);
    addPercentParameter (layout, "chorusMix", "Chorus Mix", 0.4f);
    addBoolParameter (layout, "delayOn", "Delay On", false);
    addBoolParameter (layout, "delaySync", "Delay Sync", true);
    addFloatParameter (layout, "delayTime", "Delay Time", makeSkewedRange (10.0f, 2000.0f, 350.0f), 350.0f, msToText, textToValue);
    addChoiceParameter (layout, "delayDiv", "Delay Division", divisionChoices(), 6);
    addPercentParameter (layout, "feedback", "Delay Feedback", 0.35f);
    addPercentParameter (layout, "delayMix", "Delay Mix", 0.25f);
    addBoolParameter (layout, "reverbOn", "Reverb On", false);
    addPercentParameter (layout, "reverbSize", "Reverb Size", 0.55f);
    addPercentParameter (layout, "damping", "Reverb Damping", 0.45f);
    addPercentParameter (layout, "reverbMix", "Reverb Mix", 0.25f);
    addPercentParameter (layout, "fxMix", "FX Mix", 1.0f);
    addBoolParameter (layout, "eqOn", "EQ On", false);
    addFloatParameter (layout, "eqLow", "EQ Low", stepped (-15.0f, 15.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addFloatParameter (layout, "eqMid", "EQ Mid", stepped (-15.0f, 15.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addFloatParameter (layout, "eqHigh", "EQ High", stepped (-15.0f, 15.0f, 0.1f), 0.0f, decibelsToText, textToValue);

    // Both LFOs share one group layout; only their numbers and default rates (0.8 and 3 Hz)
    // differ.
    addLfoGroup (layout, 1, 0.8f);
    addLfoGroup (layout, 2, 3.0f);

    addFloatParameter (layout, "outGain", "Output Level", stepped (-24.0f, 12.0f, 0.1f), 0.0f, decibelsToText, textToValue);
    addBoolParameter (layout, "bypass", "Bypass", false);
    addBoolParameter (layout, "guard", "Clip Guard", true);

    // The layout owns the parameters and passes them on when it is returned.
    return layout;
}

} // namespace kestralum
