/*
 * Parses translation texts line by line: each line that is not a comment gives a key and a value
 * from its first two double-quoted strings, with backslash escapes undone, and parseTranslations
 * folds the pairs into a map.
 */
#include "ui/TranslationParser.h"

namespace kestralum
{
namespace
{
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto lineStart = p;

    for (;;)
    {
        const auto c = *p;

        // LF, CR and CRLF each end a line, CRLF counting once so it adds no empty line; the text
        // after the last break, even when empty, becomes the final line.
        if (c == 0 || c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, p));

            if (c == 0)
                break;

            ++p;
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
            continue;
        }

        ++p;
    }

    return lines;
}

bool isComment (const juce::String& line)
{
    return line.trimStart().startsWithChar ('#');
}

// Leaves p at the end of the text when no quote follows.
void skipToQuote (juce::String::CharPointerType& p)
{
    while (! p.isEmpty() && *p != '"')
        ++p;
}
} // namespace

juce::String readQuotedString (juce::String::CharPointerType& position)
{
    juce::String result;
    // The caller must leave position on the opening quote.
    ++position; // past the opening quote

    while (! position.isEmpty())
    {
        const auto c = *position;
        ++position;

        if (c == '"')
            return result;

        if (c == '\\' && ! position.isEmpty())
        {
            const auto escaped = *position;
            ++position;
            // Only 'n' changes meaning: a backslash before a quote keeps the quote inside the
            // string, before a backslash gives one backslash.
            result += (escaped == 'n' ? (juce::juce_wchar) '\n' : escaped);
            continue;
        }

        result += c;
    }

    // An unterminated string gives what was read to the end of the line.
    return result;
}

std::vector<std::pair<juce::String, juce::String>> readTranslationEntries (const juce::String& text)
{
    std::vector<std::pair<juce::String, juce::String>> entries;

    for (const auto& line : splitLines (text))
    {
        if (isComment (line) || ! line.containsChar ('"'))
            continue;

        auto p = line.getCharPointer();
        skipToQuote (p);
        auto key = readQuotedString (p);

        skipToQuote (p);
        // A line with a key but no second quoted string defines nothing.
        if (p.isEmpty())
            continue;

        auto value = readQuotedString (p);

        // Empty keys or values are dropped, so tr falls back to English for them.
        if (key.isNotEmpty() && value.isNotEmpty())
            entries.emplace_back (std::move (key), std::move (value));
    }

    return entries;
}

void parseTranslations (std::map<juce::String, juce::String>& map, const juce::String& text)
{
    for (auto& [key, value] : readTranslationEntries (text))
        map[key] = value;
}

} // namespace kestralum
