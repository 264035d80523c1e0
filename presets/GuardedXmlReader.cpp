#include "presets/GuardedXmlReader.h"

#include "presets/XmlMarkupCursor.h"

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

// `lowerCasePattern` anywhere in the text, letters compared without case (its first character exactly).
bool containsIgnoringAsciiCase (const char* text, const char* lowerCasePattern) noexcept
{
    for (const char* start = std::strchr (text, lowerCasePattern[0]); start != nullptr; start = std::strchr (start + 1, lowerCasePattern[0]))
    {
        int i = 1;
        while (lowerCasePattern[i] != 0 && XmlMarkupCursor::lowerAscii (start[i]) == lowerCasePattern[i])
            ++i;
        if (lowerCasePattern[i] == 0)
            return true;
    }
    return false;
}

constexpr std::uint64_t longValueBytes = 64 * 1024;
constexpr int maxReferencesInLongValue = 64;

// A strict walk over the document. It accepts only what the framework's parser reads the same
// way, so that the depth counted here is the depth the parser will recurse to; everything
// unusual is refused rather than guessed at.
class PlainDocumentScanner
{
public:
    using Cursor = XmlMarkupCursor;

    PlainDocumentScanner (const char* begin, const char* end, std::uint64_t budget) noexcept
        : cursor (begin, end), copyBudget (budget)
    {
    }

    bool scan() noexcept
    {
        if (! cursor.skipProlog() || ! readStartTag())
            return false;

        while (cursor.openElements() > 0)
        {
            // A processing instruction in here is refused: followed by text, it sends the
            // framework's parser round in circles.
            switch (cursor.next (Cursor::Instructions::refused))
            {
                case Cursor::Markup::invalid:
                    return false;
                case Cursor::Markup::text:
                    if (! checkText (cursor.skipText()))
                        return false;
                    break;
                case Cursor::Markup::startTag:
                    // An element that closes itself counts as a level too, as it does in the tree.
                    if (cursor.openElements() + 1 > GuardedXmlReader::maxDepth || ! readStartTag())
                        return false;
                    break;
                case Cursor::Markup::endTag:
                case Cursor::Markup::other:
                    break;
            }
        }
        return true; // what follows the root is never read
    }

private:
    // "&name;", "&#digits;" or "&#xhex;" with the lengths the parser reads; it jumps to the
    // next ';' for anything else, which could carry it across quotes and tags.
    static bool skipReference (const char*& q, const char* end) noexcept
    {
        const auto at = [end] (const char* c) { return c < end ? *c : '\0'; };
        ++q;
        int count = 0;
        if (at (q) == '#')
        {
            ++q;
            const bool hex = at (q) == 'x' || at (q) == 'X';
            if (hex)
                ++q;
            while (hex ? Cursor::isHexDigit (at (q)) : Cursor::isDigit (at (q)))
            {
                ++q;
                ++count;
            }
            if (count == 0 || count > (hex ? 8 : 12))
                return false;
        }
        else
        {
            if (! Cursor::isNameStart (at (q)))
                return false;
            while (Cursor::isNameChar (at (q)) && count < 64)
            {
                ++q;
                ++count;
            }
        }
        if (at (q) != ';')
            return false;
        ++q;
        return true;
    }

    static bool checkText (Cursor::Span text) noexcept
    {
        for (const char* q = text.begin; q < text.end;)
        {
            if (*q == '&')
            {
                if (! skipReference (q, text.end))
                    return false;
            }
            else
                ++q;
        }
        return true;
    }

    // The tag's name and quoted attributes, each after white space.
    bool readStartTag() noexcept
    {
        Cursor::Span name;
        return cursor.readTagName (name)
               && cursor.readAttributes ([this] (const Cursor::Attribute& attribute)
                                         { return attribute.spaced && checkValue (attribute.value); });
    }

    bool checkValue (Cursor::Span value) noexcept
    {
        std::uint64_t built = 0; // the value's length so far, a reference counted as two bytes
        int lateReferences = 0;
        for (const char* q = value.begin; q < value.end;)
        {
            if (*q == '&')
            {
                // The text before the reference and the reference itself each copy the value so
                // far. Past a long value's start every copy also maps fresh memory, which costs
                // far more: only a few references may follow there.
                copied += 2 * built;
                if (built > longValueBytes && ++lateReferences > maxReferencesInLongValue)
                    return false;
                if (copied > copyBudget || ! skipReference (q, value.end))
                    return false;
                built += 2;
            }
            else
            {
                ++q;
                ++built;
            }
        }
        return true;
    }

    Cursor cursor;
    const std::uint64_t copyBudget;
    std::uint64_t copied = 0;
};
} // namespace

bool GuardedXmlReader::isPlainDocument (const juce::String& text, std::uint64_t copyBudget)
{
    // The bytes as they are: the parser reads these, not their count once decoded.
    const char* utf8 = text.toRawUTF8();
    const auto size = std::strlen (utf8);
    if (size > maxDocumentBytes)
        return false;
    // The parser steps over as many bytes as a UTF-8 lead byte announces, whatever they are,
    // so a broken sequence could hide a quote or a bracket from it: only well-formed ones pass.
    return XmlMarkupCursor::isUtf8 (utf8, utf8 + size, false) && PlainDocumentScanner (utf8, utf8 + size, copyBudget).scan()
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
