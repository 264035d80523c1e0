#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestralum
{

// A position in XML text with the steps that every walk over a saved state, preset or settings
// document shares: white space, names, comments, CDATA sections, processing instructions, end
// tags and the parts of a start tag. It reads only the bytes between two pointers, never
// recurses, and keeps of the nesting only its depth; text and attribute values are handed to
// the caller, who decides what they may hold.
class XmlMarkupCursor
{
public:
    XmlMarkupCursor (const char* begin, const char* finish) noexcept : p (begin), end (finish) {}

    struct Span
    {
        const char* begin = nullptr;
        const char* end = nullptr;

        std::size_t size() const noexcept { return (std::size_t) (end - begin); }
        bool is (const char* text) const noexcept
        {
            return std::strlen (text) == size() && std::memcmp (text, begin, size()) == 0;
        }
    };

    struct Attribute
    {
        Span name, value; // the value without its quotes, references still in it
        bool spaced = false; // white space stood before the name
    };

    enum class Markup
    {
        invalid,  // the text ends, a piece of markup does not, or an instruction that is refused
        text,     // the cursor is on text, which skipText() or the caller steps over
        startTag, // the cursor is on its '<': readTagName(), then readAttributes()
        endTag,   // stepped over, up to its next '>'; one level less deep
        other     // a comment, CDATA section or allowed processing instruction, stepped over
    };

    enum class Instructions
    {
        refused,
        skipped
    };

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool isNameChar (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
    static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    static bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static char lowerAscii (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

    // The length of the UTF-8 sequence at p, or 0 when it is cut short, has a stray byte or is
    // overlong: the framework decodes an overlong form to the character it spells, so a quote
    // or a bracket could hide in one from a walk over the bytes. With scalarValuesOnly,
    // surrogates and code points past U+10FFFF are refused too.
    static int utf8SequenceLength (const char* p, const char* end, bool scalarValuesOnly) noexcept;
    static bool isUtf8 (const char* begin, const char* end, bool scalarValuesOnly) noexcept;

    const char* position() const noexcept { return p; }

    // Before the root: white space, comments and processing instructions. False when one of
    // them does not end.
    bool skipProlog() noexcept;

    // What starts at the cursor inside an element; see Markup.
    Markup next (Instructions instructions) noexcept;
    // Where the markup that next() looked at last began.
    const char* markupStart() const noexcept { return lastMarkup; }

    // Up to the next '<' or the end.
    Span skipText() noexcept;

    // At '<': over it and the tag's name.
    bool readTagName (Span& name) noexcept;

    // The attributes of a start tag up to its '>' (one level deeper) or "/>" (then selfClosed()
    // tells which); onAttribute (const Attribute&) returns false to refuse the tag.
    template <typename OnAttribute>
    bool readAttributes (OnAttribute&& onAttribute)
    {
        for (Attribute attribute;;)
        {
            const auto part = nextTagPart (attribute);
            if (part == TagPart::end && ! closedItself)
                ++depth;
            if (part != TagPart::attribute)
                return part == TagPart::end;
            if (! onAttribute (static_cast<const Attribute&> (attribute)))
                return false;
        }
    }

    bool selfClosed() const noexcept { return closedItself; }
    // Elements started and not yet ended.
    std::int64_t openElements() const noexcept { return depth; }

private:
    enum class TagPart
    {
        attribute,
        end,
        invalid
    };

    TagPart nextTagPart (Attribute& attribute) noexcept;
    bool readName (Span& name) noexcept;
    bool startsWith (const char* prefix) const noexcept;
    void skipSpace() noexcept;
    bool skipPast (const char* terminator, std::size_t openingLength) noexcept;

    const char* p;
    const char* const end;
    const char* lastMarkup = nullptr;
    bool closedItself = false;
    std::int64_t depth = 0;
};

} // namespace kestralum
