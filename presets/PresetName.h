#pragma once

#include <juce_core/juce_core.h>

namespace kestralum
{

// The rules a user preset's name keeps to, wherever a name comes from (the save dialog, a
// file, a host's state): one spelling per name (Unicode NFC, so a name typed or stored as NFD
// is the same preset), no control characters, at most maxLength characters, and at least one
// character that shows.
class PresetName
{
public:
    static constexpr int maxLength = 64;

    // Control characters dropped, Unicode NFC, cut to maxLength characters; not trimmed.
    static juce::String clean (const juce::String& name);

    // clean() of the name trimmed of white space at both ends.
    static juce::String trimmed (const juce::String& name);

    // True when something in the name shows: a character other than a space of any kind, an
    // invisible format character or a dot ("..." would also be a hidden file's name).
    static bool hasVisibleCharacter (const juce::String& name);

    // The text in Unicode NFC.
    static juce::String toNfc (const juce::String& text);
};

} // namespace kestralum
