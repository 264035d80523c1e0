#include "presets/GuardedXmlReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{
namespace
{
// The framework writes the state text after an 8-byte header: this magic number, then the length.
constexpr juce::uint32 stateMagicNumber = 0x21324356;

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The parser steps over as many bytes as a UTF-8 lead byte announces, whatever they are, so a
// broken sequence could hide a quote or a bracket from it: only well-formed sequences pass.
// Nor may a sequence be overlong: the parser decodes one to the character it spells.
bool isWellFormedUtf8 (const char* text) noexcept
{
    for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
    {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        const int following = lead >= 0xc2 && lead <= 0xdf   ? 1
                              : lead >= 0xe0 && lead <= 0xef ? 2
                              : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                             : -1;
        if (following < 0 || (lead == 0xe0 && *p < 0xa0) || (lead == 0xf0 && *p < 0x90))
            return false;
        for (int i = 0; i < following; ++i, ++p)
            if ((*p & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// `lowerCasePattern` anywhere in the text, letters compared without case (its first character exactly).
bool containsIgnoringAsciiCase (const char* text, const char* lowerCasePattern) noexcept
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    for (const char* start = std::strchr (text, lowerCasePattern[0]); start != nullptr; start = std::strchr (start + 1, lowerCasePattern[0]))
    {
        int i = 1;
        while (lowerCasePattern[i] != 0 && lower (start[i]) == lowerCasePattern[i])
            ++i;
        if (lowerCasePattern[i] == 0)
            return true;
    }
    return false;
}

constexpr std::uint64_t longValueBytes = 64 * 1024;
constexpr int maxReferencesInLongValue = 64;

// A strict, iterative walk over the document. It accepts only what the framework's parser
// reads the same way, so that the depth counted here is the depth the parser will recurse to;
// everything unusual is refused rather than guessed at.
class PlainDocumentScanner
{
public:
    PlainDocumentScanner (const char* text, std::uint64_t budget) noexcept : p (text), copyBudget (budget) {}

    bool scan() noexcept
    {
        // Before the root: white space, comments and processing instructions (the XML declaration).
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

        if (*p != '<' || ! readStartTag())
            return false;
        if (selfClosed)
            return true;

        for (int depth = 1; depth > 0;)
        {
            if (*p == 0)
                return false;

            if (*p != '<')
            {
                if (! skipText())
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
                // The parser jumps to the next '>' whatever lies between.
                if (! skipPast (">", 2))
                    return false;
                --depth;
            }
            else
            {
                // A processing instruction in here is refused too: followed by text, it
                // sends the framework's parser round in circles.
                // An element that closes itself counts as a level too, as it does in the tree.
                if (! readStartTag() || depth + 1 > GuardedXmlReader::maxDepth)
                    return false;
                if (! selfClosed)
                    ++depth;
            }
        }
        return true; // what follows the root is never read
    }

private:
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

    // "&name;", "&#digits;" or "&#xhex;" with the lengths the parser reads; it jumps to the
    // next ';' for anything else, which could carry it across quotes and tags.
    bool skipReference() noexcept
    {
        ++p;
        int count = 0;
        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            while (hex ? isHexDigit (*p) : isDigit (*p))
            {
                ++p;
                ++count;
            }
            if (count == 0 || count > (hex ? 8 : 12))
                return false;
        }
        else
        {
            if (! isNameStart (*p))
                return false;
            while (isNameChar (*p) && count < 64)
            {
                ++p;
                ++count;
            }
        }
        if (*p != ';')
            return false;
        ++p;
        return true;
    }

    bool skipText() noexcept
    {
        while (*p != 0 && *p != '<')
        {
            if (*p == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
                ++p;
        }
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

    // At '<': the tag name, quoted attributes, then '>' or "/>".
    bool readStartTag() noexcept
    {
        ++p;
        if (! skipName())
            return false;

        for (;;)
        {
            const bool spaced = isSpace (*p);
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
            if (! spaced || ! skipName())
                return false;
            skipSpace();
            if (*p != '=')
                return false;
            ++p;
            skipSpace();
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;
            std::uint64_t built = 0; // the value's length so far, a reference counted as two bytes
            int lateReferences = 0;
            while (*p != quote)
            {
                if (*p == 0)
                    return false;
                if (*p == '&')
                {
                    // The text before the reference and the reference itself each copy the value so
                    // far. Past a long value's start every copy also maps fresh memory, which costs
                    // far more: only a few references may follow there.
                    copied += 2 * built;
                    if (built > longValueBytes && ++lateReferences > maxReferencesInLongValue)
                        return false;
                    if (copied > copyBudget || ! skipReference())
                        return false;
                    built += 2;
                }
                else
                {
                    ++p;
                    ++built;
                }
            }
            ++p;
        }
    }

    const char* p;
    bool selfClosed = false;
    const std::uint64_t copyBudget;
    std::uint64_t copied = 0;
};
} // namespace

bool GuardedXmlReader::isPlainDocument (const juce::String& text, std::uint64_t copyBudget)
{
    if (text.getNumBytesAsUTF8() > maxDocumentBytes)
        return false;
    // The walk first: it stops early on most refused documents.
    const char* utf8 = text.toRawUTF8();
    return isWellFormedUtf8 (utf8) && PlainDocumentScanner (utf8, copyBudget).scan()
           && ! containsIgnoringAsciiCase (utf8, "<!doctype") && ! containsIgnoringAsciiCase (utf8, "<!entity");
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parse (const juce::String& text, std::uint64_t copyBudget)
{
    if (! isPlainDocument (text, copyBudget))
        return {};
    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parseBinary (const void* data, int sizeInBytes)
{
    // The framework's own unwrapping, with the length checked before any text is made.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagicNumber)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength <= 0)
        return {};

    const int length = std::min (sizeInBytes - 8, declaredLength);
    if ((std::size_t) length > maxDocumentBytes)
        return {};
    return parse (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, length));
}

bool GuardedXmlReader::readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& contents)
{
    contents.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    // Asked first without opening: opening a FIFO or some devices blocks or has effects.
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;

    // The name may have been pointed elsewhere since it was asked.
    const bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
                    && readOpenFile (fd, info, maxBytes, contents);
    ::close (fd);
    return ok;
}

bool GuardedXmlReader::readOpenFile (int fd, const struct stat& info, std::size_t maxBytes, juce::MemoryBlock& contents)
{
    contents.reset();
    bool ok = true;
    std::size_t total = 0;
    // Room for the size the file gives and one byte more, so that a small file costs a small
    // block and one read tells its end; a size that was wrong only means more reads.
    const auto expected = info.st_size > 0 ? (std::size_t) info.st_size : std::size_t { 0 };
    contents.setSize (std::min (expected, maxBytes) + 1);
    while (ok)
    {
        // One byte more than allowed tells a file that is too long, whatever its size said.
        if (contents.getSize() == total)
            contents.setSize (std::min (total + 65536, maxBytes + 1));
        const std::size_t room = contents.getSize() - total;
        if (room == 0)
        {
            ok = false;
            break;
        }
        const auto got = ::read (fd, static_cast<char*> (contents.getData()) + total, room);
        if (got < 0)
        {
            ok = errno == EINTR;
            continue;
        }
        if (got == 0)
            break;
        total += (std::size_t) got;
    }

    if (! ok || total > maxBytes)
    {
        contents.reset();
        return false;
    }
    contents.setSize (total);
    return true;
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::readFile (const juce::File& file, std::uint64_t copyBudget)
{
    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxDocumentBytes, bytes))
        return {};

    // Read as the framework reads a text file, byte order marks included.
    juce::MemoryInputStream stream (bytes, false);
    return parse (stream.readEntireStreamAsString(), copyBudget);
}

} // namespace kestralum
