#include "presets/PresetFileReader.h"

#include "presets/GuardedXmlReader.h"

#include <cstring>

namespace kestralum
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
char lowerAscii (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

int hexValue (char c) noexcept
{
    if (isDigit (c))
        return c - '0';
    if (lowerAscii (c) >= 'a' && lowerAscii (c) <= 'f')
        return lowerAscii (c) - 'a' + 10;
    return -1;
}

// Walks a document that GuardedXmlReader accepted, so its grammar is known to be plain; any
// surprise still ends the walk with a refusal rather than a guess.
class DocumentWalker
{
public:
    explicit DocumentWalker (const char* text) noexcept : p (text) {}

    bool walk (PresetFileReader::Document& document)
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else
                break;
        }

        if (*p != '<')
            return false;
        ++p;
        const char* tag = p;
        if (! skipName())
            return false;
        document.tag = juce::String (juce::CharPointer_UTF8 (tag), juce::CharPointer_UTF8 (p));

        const char* rootWanted[] = { "preset" };
        juce::String rootValues[1];
        bool rootFound[1] = {};
        if (! readAttributes (rootWanted, rootValues, rootFound, 1))
            return false;
        document.hasName = rootFound[0];
        document.name = rootValues[0];
        if (selfClosed)
            return true;

        int rows = 0;
        for (int depth = 1; depth > 0;)
        {
            // Nothing further is read: the rest was checked already.
            if (rows == PresetFileReader::maxRows && depth == 1)
                return true;
            if (*p == 0)
                return false;

            if (*p != '<')
            {
                p = std::strchr (p, '<');
                if (p == nullptr)
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return false;
            }
            else if (startsWith ("</"))
            {
                if (! skipPast (">", 2))
                    return false;
                --depth;
            }
            else
            {
                ++p;
                const char* name = p;
                if (! skipName())
                    return false;
                const bool isRow = depth == 1 && rows < PresetFileReader::maxRows && p - name == 5
                                   && isParamTag (name);
                if (isRow)
                {
                    const char* rowWanted[] = { "id", "value" };
                    juce::String rowValues[2];
                    bool rowFound[2] = {};
                    if (! readAttributes (rowWanted, rowValues, rowFound, 2))
                        return false;
                    document.rows.push_back ({ rowValues[0], rowFound[1], rowValues[1] });
                    ++rows;
                }
                else if (! readAttributes (nullptr, nullptr, nullptr, 0))
                    return false;

                if (! selfClosed)
                    ++depth;
            }
        }
        return true;
    }

private:
    // Tag names are compared without case, as the framework's tag lookup does; they are ASCII.
    static bool isParamTag (const char* name) noexcept
    {
        for (int i = 0; i < 5; ++i)
            if (lowerAscii (name[i]) != "param"[i])
                return false;
        return true;
    }

    bool startsWith (const char* prefix) const noexcept { return std::strncmp (p, prefix, std::strlen (prefix)) == 0; }

    void skipSpace() noexcept
    {
        while (isSpace (*p))
            ++p;
    }

    bool skipPast (const char* terminator, size_t openingLength) noexcept
    {
        const char* end = std::strstr (p + openingLength, terminator);
        if (end == nullptr)
            return false;
        p = end + std::strlen (terminator);
        return true;
    }

    bool skipName() noexcept
    {
        if (! isNameStart (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        return true;
    }

    // The attributes of a start tag up to its '>' or "/>"; the first of each wanted name is decoded.
    bool readAttributes (const char* const* wanted, juce::String* values, bool* found, int numWanted)
    {
        for (;;)
        {
            skipSpace();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                selfClosed = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                selfClosed = false;
                return true;
            }

            const char* name = p;
            if (! skipName())
                return false;
            const auto nameLength = (size_t) (p - name);
            skipSpace();
            if (*p != '=')
                return false;
            ++p;
            skipSpace();
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;

            int slot = -1;
            for (int i = 0; i < numWanted && slot < 0; ++i)
                if (! found[i] && std::strlen (wanted[i]) == nameLength && std::memcmp (wanted[i], name, nameLength) == 0)
                    slot = i;

            if (slot >= 0)
            {
                found[slot] = true;
                if (! decodeValue (quote, values[slot]))
                    return false;
            }
            else
            {
                const char* end = std::strchr (p, quote);
                if (end == nullptr)
                    return false;
                p = end + 1;
            }
        }
    }

    // A quoted value as the framework's parser builds it: runs of text copied as they are,
    // each reference replaced by what the parser makes of it.
    bool decodeValue (char quote, juce::String& result)
    {
        for (;;)
        {
            const char* run = p;
            while (*p != quote && *p != '&' && *p != 0)
                ++p;
            if (p != run)
                result.appendCharPointer (juce::CharPointer_UTF8 (run), juce::CharPointer_UTF8 (p));
            if (*p == 0)
                return false;
            if (*p == quote)
            {
                ++p;
                return true;
            }
            if (! decodeReference (result))
                return false;
        }
    }

    bool startsWithIgnoringCase (const char* lowerCasePattern) const noexcept
    {
        for (int i = 0; lowerCasePattern[i] != 0; ++i)
            if (lowerAscii (p[i]) != lowerCasePattern[i])
                return false;
        return true;
    }

    bool decodeReference (juce::String& result)
    {
        ++p;
        static constexpr struct
        {
            const char* text;
            char character;
        } named[] = { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& entity : named)
            if (startsWithIgnoringCase (entity.text))
            {
                p += std::strlen (entity.text);
                result += entity.character;
                return true;
            }

        if (*p == '#')
        {
            ++p;
            juce::int64 charCode = 0;
            int digits = 0;
            if (*p == 'x' || *p == 'X')
            {
                for (++p; *p != ';'; ++p)
                {
                    const int digit = hexValue (*p);
                    if (digit < 0 || ++digits > 8)
                        return false;
                    charCode = (charCode << 4) | digit;
                }
            }
            else
            {
                for (; *p != ';'; ++p)
                {
                    if (! isDigit (*p) || ++digits > 12)
                        return false;
                    charCode = charCode * 10 + (*p - '0');
                }
            }
            if (digits == 0)
                return false;
            ++p;
            // The parser's own conversion, so that every code gives the same text.
            result << (juce::juce_wchar) charCode;
            return true;
        }

        // Without a document type every other name stands for itself.
        const char* end = std::strchr (p, ';');
        if (end == nullptr)
            return false;
        result.appendCharPointer (juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (end));
        p = end + 1;
        return true;
    }

    const char* p;
    bool selfClosed = false;
};
} // namespace

bool PresetFileReader::parse (const juce::String& text, Document& document)
{
    document = {};
    if (! GuardedXmlReader::isPlainDocument (text))
        return false;
    if (DocumentWalker (text.toRawUTF8()).walk (document))
        return true;
    document = {};
    return false;
}

bool PresetFileReader::readFile (const juce::File& file, Document& document)
{
    document = {};
    juce::MemoryBlock bytes;
    if (! GuardedXmlReader::readRegularFile (file, GuardedXmlReader::maxDocumentBytes, bytes))
        return false;

    // Decoded as the framework decodes a text file, byte order marks included (what reading the
    // whole stream as a string comes to, without its two copies).
    return parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), document);
}

} // namespace kestralum
