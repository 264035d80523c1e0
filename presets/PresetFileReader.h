#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestralum
{

// Reads what a user preset file holds for the preset list in one pass over the text that
// GuardedXmlReader accepted, without building the framework's element tree: the root's tag and
// "preset" attribute and the "id" and "value" attributes of the root's PARAM children, decoded
// exactly as the framework's parser decodes them. A large folder is read at the cost of its
// bytes, and a file's rows past maxRows cost nothing but the check.
class PresetFileReader
{
public:
    // A saved preset holds one row per parameter; this leaves room for many more parameters.
    static constexpr int maxRows = 1024;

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
        std::vector<Row> rows; // the first maxRows PARAM children, in document order
    };

    // False for a file that is not a regular file, is too large, or that GuardedXmlReader refuses.
    static bool readFile (const juce::File& file, Document& document);

    // The same for text already read.
    static bool parse (const juce::String& text, Document& document);
};

} // namespace kestralum
