#pragma once

#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestralum
{

// Reads the XML documents that reach us from outside (host states, shared preset files,
// settings files) so that none can hang us, exhaust memory or overflow the stack of the
// framework's recursive parser: no document type or entity declarations, a byte cap taken from
// what is actually read, a nesting limit and a bound on the parser's work checked before the
// parser sees the text. Anything refused gives null, just like text that does not parse.
class GuardedXmlReader
{
public:
    // A saved state or preset is a root with one level of children; this leaves room to grow.
    static constexpr int maxDepth = 16;
    static constexpr std::size_t maxDocumentBytes = 1024 * 1024;

    // The framework's parser grows an attribute value by an exact-size copy for every reference
    // in it and for the text before each, so a value that alternates text and references costs
    // time in the square of its length. The bytes those copies move are counted and bounded;
    // a saved state or preset moves almost none.
    static constexpr std::uint64_t defaultCopyBudget = std::uint64_t { 8 } << 20;

    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text,
                                                    std::uint64_t copyBudget = defaultCopyBudget);

    // A document wrapped by juce::AudioProcessor::copyXmlToBinary.
    static std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes);

    // Only a regular file (or a link to one) is opened, never with a blocking open, and at
    // most maxDocumentBytes + 1 bytes are read.
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file,
                                                       std::uint64_t copyBudget = defaultCopyBudget);

    // Reads a regular file whole when it holds at most maxBytes; false for anything else.
    static bool readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& contents);
    // The same read on a file already opened and found regular (info from fstat); the caller
    // keeps and closes the descriptor.
    static bool readOpenFile (int fd, const struct stat& info, std::size_t maxBytes, juce::MemoryBlock& contents);

    // True when the text declares no document type or entity and keeps to the grammar of a
    // plain document (processing instructions and comments before the root; inside it elements,
    // quoted attributes, text, comments and CDATA) with elements nested at most maxDepth deep,
    // whose attribute values the parser can build within the copy budget.
    static bool isPlainDocument (const juce::String& text, std::uint64_t copyBudget = defaultCopyBudget);
};

} // namespace kestralum
