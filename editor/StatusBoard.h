#pragma once

#include "ui/ParameterLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>

namespace kestralum
{

struct DisplayState;
class SectionHost;

// One status line: its text (already translated) and colour.
struct StatusEntry
{
    juce::String text;
    juce::Colour colour;
};

// Panel title (or status key) to its status line.
using StatusMap = std::map<juce::String, StatusEntry>;

// The short status texts of the titled panels and cards, and the badges of the
// collapsed cards, worked out from the parameters and the engine's display values.
class StatusBoard
{
public:
    StatusBoard (juce::AudioProcessorValueTreeState& parameters, const DisplayState& state);

    // A parameter's value in its own units; 0 for an unknown ID.
    float rawParameterValue (const char* parameterID) const;

    // Everything the status texts and badges are worked out from, as numbers: while these
    // stay the same, so do the texts and badges (for one interface language and skin).
    using Inputs = std::array<float, 25>;
    Inputs readInputs (bool bypassOn, bool noClearVoice) const;

    StatusMap makeStatusMap (bool bypassOn, bool noClearVoice) const;
    StatusEntry layerStatus (int layer) const;

    // The badge of a module card by its key; empty when the card shows none.
    juce::String badgeText (const juce::String& cardKey) const;

    // Writes the matching entries into the host's sections; repaints the host once if any changed.
    static void applyStatusTexts (const StatusMap& statuses, SectionHost& host);

    // The note name the framework gives (sharps, middle C = C4); empty above 127.
    static juce::String noteName (int note);

private:
    bool vocoderUsesSynth() const;
    juce::String countBadge (int count) const;

    ParameterLookup parameters;
    const DisplayState& state;
};

} // namespace kestralum
