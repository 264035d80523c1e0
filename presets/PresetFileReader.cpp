#include "presets/PresetFileReader.h"

#include "presets/GuardedXmlReader.h"
#include "presets/XmlMarkupCursor.h"

#include <cstring>

namespace kestralum
{
namespace
{
using Cursor = XmlMarkupCursor;

int hexValue (char c) noexcept
{
    if (Cursor::isDigit (c))
        return c - '0';
    if (Cursor::lowerAscii (c) >= 'a' && Cursor::lowerAscii (c) <= 'f')
        return Cursor::lowerAscii (c) - 'a' + 10;
    return -1;
}

// Walks a document that GuardedXmlReader accepted, so its grammar is known to be plain; any
// surprise still ends the walk with a refusal rather than a guess.
class DocumentWalker
{
public:
    DocumentWalker (const char* begin, const char* end) noexcept : cursor (begin, end) {}

    bool walk (PresetFileReader::Document& document)
    {
        Cursor::Span tag;
        if (! cursor.skipProlog() || ! cursor.readTagName (tag))
            return false;
        document.tag = juce::String (juce::CharPointer_UTF8 (tag.begin), juce::CharPointer_UTF8 (tag.end));

        const char* rootWanted[] = { "preset" };
        juce::String rootValues[1];
        bool rootFound[1] = {};
        if (! readAttributes (rootWanted, rootValues, rootFound, 1))
            return false;
        document.hasName = rootFound[0];
        document.name = rootValues[0];

        while (cursor.openElements() > 0)
        {
            const auto markup = cursor.next (Cursor::Instructions::refused);
            if (markup == Cursor::Markup::invalid)
                return false;
            if (markup == Cursor::Markup::text)
                cursor.skipText();
            else if (markup == Cursor::Markup::startTag && ! readElement (document))
                return false;
        }
        return true;
    }

private:
    bool readElement (PresetFileReader::Document& document)
    {
        const bool atTop = cursor.openElements() == 1;
        Cursor::Span name;
        if (! cursor.readTagName (name))
            return false;
        if (! atTop || ! isParamTag (name))
            return readAttributes (nullptr, nullptr, nullptr, 0);

        const char* rowWanted[] = { "id", "value" };
        juce::String rowValues[2];
        bool rowFound[2] = {};
        if (! readAttributes (rowWanted, rowValues, rowFound, 2))
            return false;
        document.rows.push_back ({ rowValues[0], rowFound[1], rowValues[1] });
        return true;
    }

    // Tag names are compared without case, as the framework's tag lookup does; they are ASCII.
    static bool isParamTag (Cursor::Span name) noexcept
    {
        if (name.size() != 5)
            return false;
        for (int i = 0; i < 5; ++i)
            if (Cursor::lowerAscii (name.begin[i]) != "param"[i])
                return false;
        return true;
    }

    // The attributes of a start tag up to its '>' or "/>"; the first of each wanted name is decoded.
    bool readAttributes (const char* const* wanted, juce::String* values, bool* found, int numWanted)
    {
        return cursor.readAttributes ([&] (const Cursor::Attribute& attribute)
                                      {
                                          for (int i = 0; i < numWanted; ++i)
                                              if (! found[i] && attribute.name.is (wanted[i]))
                                              {
                                                  found[i] = true;
                                                  return decodeValue (attribute.value, values[i]);
                                              }
                                          return true;
                                      });
    }

    // A quoted value as the framework's parser builds it: runs of text copied as they are,
    // each reference replaced by what the parser makes of it.
    static bool decodeValue (Cursor::Span value, juce::String& result)
    {
        for (const char* q = value.begin;;)
        {
            const char* run = q;
            const auto* ampersand = static_cast<const char*> (std::memchr (q, '&', (size_t) (value.end - q)));
            q = ampersand != nullptr ? ampersand : value.end;
            if (q != run)
                result.appendCharPointer (juce::CharPointer_UTF8 (run), juce::CharPointer_UTF8 (q));
            if (q == value.end)
                return true;
            if (! decodeReference (q, value.end, result))
                return false;
        }
    }

    static bool startsWithIgnoringCase (const char* q, const char* end, const char* lowerCasePattern) noexcept
    {
        const auto length = std::strlen (lowerCasePattern);
        if ((size_t) (end - q) < length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (Cursor::lowerAscii (q[i]) != lowerCasePattern[i])
                return false;
        return true;
    }

    static bool decodeReference (const char*& q, const char* end, juce::String& result)
    {
        ++q;
        static constexpr struct
        {
            const char* text;
            char character;
        } named[] = { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& entity : named)
            if (startsWithIgnoringCase (q, end, entity.text))
            {
                q += std::strlen (entity.text);
                result += entity.character;
                return true;
            }

        if (q < end && *q == '#')
        {
            ++q;
            juce::int64 charCode = 0;
            int digits = 0;
            if (q < end && (*q == 'x' || *q == 'X'))
            {
                for (++q; q < end && *q != ';'; ++q)
                {
                    const int digit = hexValue (*q);
                    if (digit < 0 || ++digits > 8)
                        return false;
                    charCode = (charCode << 4) | digit;
                }
            }
            else
            {
                for (; q < end && *q != ';'; ++q)
                {
                    if (! Cursor::isDigit (*q) || ++digits > 12)
                        return false;
                    charCode = charCode * 10 + (*q - '0');
                }
            }
            if (digits == 0 || q == end)
                return false;
            ++q;
            // The parser's own conversion, so that every code gives the same text.
            result << (juce::juce_wchar) charCode;
            return true;
        }

        // Without a document type every other name stands for itself.
        const auto* semicolon = static_cast<const char*> (std::memchr (q, ';', (size_t) (end - q)));
        if (semicolon == nullptr)
            return false;
        result.appendCharPointer (juce::CharPointer_UTF8 (q), juce::CharPointer_UTF8 (semicolon));
        q = semicolon + 1;
        return true;
    }

    Cursor cursor;
};
} // namespace

bool PresetFileReader::parse (const juce::String& text, Document& document)
{
    document = {};
    if (! GuardedXmlReader::isPlainDocument (text))
        return false;
    const char* utf8 = text.toRawUTF8();
    if (DocumentWalker (utf8, utf8 + std::strlen (utf8)).walk (document))
        return true;
    document = {};
    return false;
}

bool PresetFileReader::readFile (const juce::File& file, Document& document)
{
    document = {};
    juce::MemoryBlock bytes;
    if (! GuardedXmlReader::readRegularFile (file, maxFileBytes, bytes))
        return false;

    // Decoded as the framework decodes a text file, byte order marks included (what reading the
    // whole stream as a string comes to, without its two copies).
    return parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), document);
}

} // namespace kestralum
