/*
 * Turns parameter values and the engine's display values into the short, translated status lines
 * of the panels and the badges of the collapsed module cards. Parameters are read through a
 * ParameterLookup, and the display values are loaded from DisplayState's atomics on every call, so
 * each result reflects the moment it is asked for. makeStatusMap builds a map keyed by panel title
 * or status key, and applyStatusTexts copies that map into a SectionHost's sections. readInputs
 * packs every value these texts and badges depend on into one array, so an unchanged array means
 * unchanged texts.
 */
#include "editor/StatusBoard.h"

#include "editor/SectionHost.h"
#include "engine/DisplayState.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

namespace kestralum
{

namespace
{
    // A level parameter below this counts as off. Correct, vocoder mix and synth blend are all
    // compared against it.
    constexpr float silentLevel = 0.005f;

    // Values of the laNote/lbNote parameters, compared after an int cast: 1 and 2 need a chord
    // type unless keys set the note, and 4 needs the arpeggiator.
    enum LayerNote
    {
        chord2Note = 1,
        chord3Note = 2,
        arpNote = 4
    };
}

StatusBoard::StatusBoard (juce::AudioProcessorValueTreeState& tree, const DisplayState& displayState)
    : parameters (tree), state (displayState)
{
}

float StatusBoard::rawParameterValue (const char* parameterID) const
{
    return parameters.read (parameterID);
}

bool StatusBoard::vocoderUsesSynth() const
{
    // The synth is audible through the vocoder when the vocoder mix is above 0.01 and the carrier
    // choice is index 0. This keeps the Synthesizer status and badge from reporting silence while
    // the vocoder plays it.
    return rawParameterValue ("vocMix") > 0.01f && (int) rawParameterValue ("vocSource") == 0;
}

juce::String StatusBoard::noteName (int note)
{
    // Only the MIDI range 0..127 gets a name, so an out-of-range value gives an empty text rather
    // than a bogus name.
    if (note < 0 || note > 127)
        return {};

    // Sharps, with an octave number, and middle C in octave 4: for example, 60 gives "C4" and 61
    // gives "C#4".
    return juce::MidiMessage::getMidiNoteName (note, true, true, 4);
}

StatusEntry StatusBoard::layerStatus (int layer) const
{
    // Layer 0 reads the A parameters and any other value reads the B ones. The `layer & 1` below
    // keeps the layerNote index inside its two slots.
    const auto onValue = rawParameterValue (layer == 0 ? "laOn" : "lbOn");

    // The on switch is stored as 0 or 1. The checks run in this order: off, a missing chord, the
    // arpeggiator being off, a sung note, and otherwise an empty line.
    if (onValue < 0.5f)
        return { tr ("OFF"), Palette::textDim };

    const auto note = (int) rawParameterValue (layer == 0 ? "laNote" : "lbNote");
    const auto keysSetNote = state.keysSetNote.load();

    // A chord is missing only when the chord type is index 0 and keys are not setting the note.
    if ((note == chord2Note || note == chord3Note) && (int) rawParameterValue ("chordType") == 0 && ! keysSetNote)
        return { tr ("NEEDS A CHORD"), Palette::warning };

    if (note == arpNote && (int) rawParameterValue ("arpMode") == 0)
        return { tr ("ARP IS OFF"), Palette::warning };

    const auto sung = state.layerNote[layer & 1].load();

    // The sung pitch is a float and is cut to a whole note, so 64.7 becomes 64 and shows "E4". A
    // negative value means nothing is sung.
    if (sung >= 0.0f)
        return { tr ("SINGING") + " " + noteName ((int) sung), Palette::textSecondary };

    return { {}, Palette::textSecondary };
}

StatusBoard::Inputs StatusBoard::readInputs (bool bypassOn, bool noClearVoice) const
{
    // Booleans become 1 or 0 so that every input fits the float array.
    const auto flag = [] (bool b) { return b ? 1.0f : 0.0f; };
    // A layer's note counts only as the whole note it names.
    const auto sungNote = [this] (int layer)
    {
        const auto sung = state.layerNote[layer].load();
        // This truncates just as layerStatus does, so 60.2 and 60.8 both give 60 and a drift
        // inside one note changes no input.
        return sung >= 0.0f ? (float) (int) sung : -1.0f;
    };

    // The order is two caller flags, two display flags, two sung notes and nineteen parameters,
    // which makes 25 and matches Inputs. A new value read by a text or badge needs a slot here and
    // a larger array.
    return { flag (bypassOn),
             flag (noClearVoice),
             flag (state.keysSetNote.load()),
             flag (state.gateClosed.load()),
             sungNote (0),
             sungNote (1),
             rawParameterValue ("correction"),
             rawParameterValue ("correctMode"),
             rawParameterValue ("vocMix"),
             rawParameterValue ("vocSource"),
             rawParameterValue ("laOn"),
             rawParameterValue ("lbOn"),
             rawParameterValue ("laNote"),
             rawParameterValue ("lbNote"),
             rawParameterValue ("chordType"),
             rawParameterValue ("arpMode"),
             rawParameterValue ("synthBlend"),
             rawParameterValue ("lfo1Dest"),
             rawParameterValue ("lfo2Dest"),
             rawParameterValue ("eqOn"),
             rawParameterValue ("driveOn"),
             rawParameterValue ("filterOn"),
             rawParameterValue ("chorusOn"),
             rawParameterValue ("delayOn"),
             rawParameterValue ("reverbOn") };
}

StatusMap StatusBoard::makeStatusMap (bool bypassOn, bool noClearVoice) const
{
    StatusMap statuses;
    const auto keysSetNote = state.keysSetNote.load();
    // When the condition is false the text is empty, and an empty text clears that panel's status
    // line.
    const auto text = [] (bool shown, const char* english) { return shown ? tr (english) : juce::String(); };

    statuses["Voice"] = { text (state.gateClosed.load(), "GATE CLOSED - SING LOUDER OR LOWER GATE"), Palette::textSecondary };

    juce::String tune;

    // The first matching case wins, so bypass hides every other tuning message. With none of these
    // cases the line stays empty. A correctMode of index 2 counts as tuning off in the same way as
    // a correction below silentLevel.
    if (bypassOn)
        tune = tr ("BYPASS IS ON - NOTHING IS PROCESSED");
    else if (keysSetNote)
        tune = tr ("KEYS SET THE NOTE - SCALE IS NOT USED");
    else if (rawParameterValue ("correction") < silentLevel || (int) rawParameterValue ("correctMode") == 2)
        tune = tr ("TUNING OFF - RAISE CORRECT");
    else if (noClearVoice)
        tune = tr ("NO CLEAR VOICE - USE A SOLO VOCAL");

    // The colour follows the same order: danger for bypass, accent when keys set the note, and
    // warning otherwise.
    statuses["Tune"] = { tune, bypassOn ? Palette::danger : keysSetNote ? Palette::accent : Palette::warning };
    statuses["Vocoder"] = { text (rawParameterValue ("vocMix") < silentLevel, "OFF - RAISE MIX"), Palette::warning };
    statuses["Layer A"] = layerStatus (0);
    statuses["Layer B"] = layerStatus (1);
    statuses["Note Mapper"] = { (int) rawParameterValue ("chordType") != 0 ? tr ("CHORDS FROM VOICE") : tr ("CHORDS FROM KEYS"),
                                Palette::textSecondary };
    // The synth is reported silent only when its own blend is below silentLevel and the vocoder
    // does not use it as a carrier.
    statuses["Synthesizer"] = { text (rawParameterValue ("synthBlend") < silentLevel && ! vocoderUsesSynth(), "SILENT"),
                                Palette::warning };
    // The prompt shows only while both LFO destinations are index 0.
    statuses["Modulation"] = { text (rawParameterValue ("lfo1Dest") < 0.5f && rawParameterValue ("lfo2Dest") < 0.5f,
                                     "CHOOSE A DESTINATION"),
                               Palette::warning };
    // This hint has no condition, so it is always present.
    statuses["Keyboard & Scale"] = { tr ("CLICK = PLAY  /  RIGHT-CLICK = HOLD (CHORDS)"), Palette::textSecondary };
    return statuses;
}

juce::String StatusBoard::countBadge (int count) const
{
    // A count of zero gives no badge. trCount picks the translated singular or plural form, and
    // both English forms are the same here.
    return count > 0 ? trCount (count, "{n} ON", "{n} ON") : juce::String();
}

juce::String StatusBoard::badgeText (const juce::String& cardKey) const
{
    // The layer cards show "ON" or nothing at all.
    if (cardKey == "layerA" || cardKey == "layerB")
        return rawParameterValue (cardKey == "layerA" ? "laOn" : "lbOn") > 0.5f ? tr ("ON") : juce::String();

    if (cardKey == "synth")
        return rawParameterValue ("synthBlend") < silentLevel && ! vocoderUsesSynth() ? juce::String() : tr ("ON");

    if (cardKey == "modulation")
        return countBadge ((rawParameterValue ("lfo1Dest") > 0.5f ? 1 : 0) + (rawParameterValue ("lfo2Dest") > 0.5f ? 1 : 0));

    if (cardKey == "effects")
    {
        int count = 0;

        // Each effect switch above 0.5 counts once: EQ and reverb on together give "2 ON".
        for (const auto* id : { "eqOn", "driveOn", "filterOn", "chorusOn", "delayOn", "reverbOn" })
            count += rawParameterValue (id) > 0.5f ? 1 : 0;

        return countBadge (count);
    }

    return {};
}

void StatusBoard::applyStatusTexts (const StatusMap& statuses, SectionHost& host)
{
    bool changed = false;

    for (auto& section : host.sections)
    {
        // A section with no entry gets an empty text and a default colour, which clears any text
        // left from an earlier map.
        const auto& key = section.statusKey.isNotEmpty() ? section.statusKey : section.title;
        const auto found = statuses.find (key);
        const auto entry = found != statuses.end() ? found->second : StatusEntry {};

        // Sections are written only when they differ, so an unchanged map causes no repaint, and
        // any changes cause exactly one.
        if (entry.text != section.statusText || entry.colour != section.statusColour)
        {
            section.statusText = entry.text;
            section.statusColour = entry.colour;
            changed = true;
        }
    }

    if (changed)
        host.repaint();
}

} // namespace kestralum
