#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestralum
{

// Reads what a user preset file holds for the preset list in one pass over the text that
// GuardedXmlReader accepted, without building the framework's element tree: the root's tag and
// "preset" attribute and the "id" and "value" attributes of the root's PARAM children, decoded
// exactly as the framework's parser decodes them. Every row is read, as a host's state is: the
// first row of each parameter counts, wherever it stands.
class PresetFileReader
{
public:
    // A saved preset holds one row per parameter, a few KB; this leaves room for many more
    // parameters. A larger file is no preset, and is not read.
    static constexpr std::size_t maxFileBytes = 128 * 1024;

    struct Row
    {
        juce::String id;         // empty when the attribute is missing
        bool hasValue = false;
        juce::String value;
    };

    struct Document
    {
        juce::String tag;
        bool hasName = false;
        juce::String name;
        std::vector<Row> rows; // the PARAM children of the root, in document order
    };

    // False for a file that is not a regular file, holds more than maxFileBytes, or that
    // GuardedXmlReader refuses; only maxFileBytes + 1 bytes are ever read.
    static bool readFile (const juce::File& file, Document& document);

    // The same for text already read.
    static bool parse (const juce::String& text, Document& document);
};

} // namespace kestralum
