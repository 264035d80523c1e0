#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

namespace kestralum
{
/** Reads a quoted string. `position` points at the opening double quote; on
    return it is just after the closing quote, or at the end of the text when the
    string is unterminated. Backslash-n gives a newline, a backslash before any
    other character gives that character, a trailing backslash stays itself. */
juce::String readQuotedString (juce::String::CharPointerType& position);

/** Every pair that a translation text defines, in file order (a key may repeat).
    Lines that start with '#' are comments; lines without two quoted strings, or
    with an empty key or value, are skipped silently. */
std::vector<std::pair<juce::String, juce::String>> readTranslationEntries (const juce::String& text);

/** Adds the text's pairs to the map; a later line with the same key wins. */
void parseTranslations (std::map<juce::String, juce::String>& map, const juce::String& text);

} // namespace kestralum
