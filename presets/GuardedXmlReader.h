#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace kestralum
{

// Reads the XML documents that reach us from outside (host states, shared preset files) so
// that none can hang us, exhaust memory or overflow the stack of the framework's recursive
// parser: no document type or entity declarations, a byte cap taken from what is actually
// read, and a nesting limit checked before the parser sees the text. Anything refused gives
// null, just like text that does not parse.
class GuardedXmlReader
{
public:
    // A saved state or preset is a root with one level of children; this leaves room to grow.
    static constexpr int maxDepth = 16;
    static constexpr std::size_t maxDocumentBytes = 1024 * 1024;

    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // A document wrapped by juce::AudioProcessor::copyXmlToBinary.
    static std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes);

    // Only a regular file (or a link to one) is opened, never with a blocking open, and at
    // most maxDocumentBytes + 1 bytes are read.
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file);

    // Reads a regular file whole when it holds at most maxBytes; false for anything else.
    static bool readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& contents);

    // True when the text declares no document type or entity and keeps to the grammar of a
    // plain document (processing instructions and comments before the root; inside it elements,
    // quoted attributes, text, comments and CDATA) with elements nested at most maxDepth deep.
    static bool isPlainDocument (const juce::String& text);
};

} // namespace kestralum
