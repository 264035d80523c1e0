#include "ui/SettingsFileReader.h"

#include "presets/GuardedXmlReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{
namespace
{
using Outcome = SettingsFileReader::Outcome;

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

SettingsFileStamp stampFrom (const struct stat& info)
{
    SettingsFileStamp stamp;
    stamp.size = (juce::int64) info.st_size;
    stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000LL + (juce::int64) info.st_mtim.tv_nsec;
    stamp.identity = (juce::int64) info.st_ino;
    stamp.device = (juce::int64) info.st_dev;
    stamp.mode = (juce::uint32) info.st_mode;
    return stamp;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// The length of the strict UTF-8 sequence at p (no overlong forms, surrogates or code points
// past U+10FFFF), or 0 when the bytes there are not one.
int utf8SequenceLength (const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

// A value as the walk finds it: its text, whether every byte was read exactly, and whether
// it could be read at all.
struct Text
{
    std::string utf8;
    bool exact = true;
    bool ok = true;
};

// The walk over one document. Markup is found byte by byte, so no byte of a text can hide a
// quote or a bracket; nesting is only counted, so depth costs nothing.
class PropertiesWalk
{
public:
    PropertiesWalk (const char* begin, const char* finish) noexcept : p (begin), end (finish) {}

    SettingsFileReader::Contents walk()
    {
        SettingsFileReader::Contents contents;
        contents.outcome = Outcome::unreadable;

        if (end - p >= 3 && std::memcmp (p, "\xef\xbb\xbf", 3) == 0)
            p += 3;

        // Before the root: white space, comments and processing instructions.
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return contents;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return contents;
            }
            else
                break;
        }

        Tag root;
        if (! readStartTag (root) || root.name != "PROPERTIES")
            return contents;

        contents.outcome = Outcome::complete;
        if (root.selfClosed)
            return contents;

        bool whole = walkChildren (contents.values);
        if (! whole)
            contents.outcome = Outcome::incomplete;
        return contents;
    }

private:
    struct Tag
    {
        std::string name;
        bool selfClosed = false;
        Text valueName, value;
        bool hasName = false, hasValue = false;
    };

    // Inside the root: VALUE elements are read, anything else is left out. False when
    // something was left out or the document ends early.
    bool walkChildren (std::vector<std::pair<juce::String, juce::String>>& values)
    {
        std::unordered_map<std::string, size_t> places;
        bool whole = true;
        for (;;)
        {
            if (p >= end)
                return false;
            if (*p != '<')
            {
                if (*p == 0)
                    whole = false;
                ++p;
                continue;
            }
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
                continue;
            }
            if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
                continue;
            }
            if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return false;
                continue;
            }
            if (startsWith ("</"))
                return skipPast (">", 2) && whole; // the root's end: what follows is never read

            Tag tag;
            if (! readStartTag (tag))
                return false;

            const char* contentStart = p;
            if (! tag.selfClosed && ! skipElementContent())
                return false;

            if (tag.name != "VALUE" || ! tag.hasName || ! tag.valueName.ok || ! tag.valueName.exact
                || tag.valueName.utf8.empty())
            {
                whole = false;
                continue;
            }

            // A value that reads as XML is stored by the framework as the element's child.
            Text value = tag.value;
            if (! tag.selfClosed)
            {
                const std::string content (contentStart, (size_t) (contentEnd - contentStart));
                if (content.find_first_not_of (" \t\r\n") != std::string::npos)
                    value = childElementText (content);
            }
            if (! value.ok)
            {
                whole = false;
                continue;
            }
            whole = whole && value.exact;
            auto text = juce::String::fromUTF8 (value.utf8.data(), (int) value.utf8.size());
            const auto [place, isNew] = places.emplace (tag.valueName.utf8, values.size());
            if (isNew)
                values.emplace_back (juce::String::fromUTF8 (tag.valueName.utf8.data(), (int) tag.valueName.utf8.size()), std::move (text));
            else
                values[place->second].second = std::move (text);
        }
    }

    static Text childElementText (const std::string& content)
    {
        Text text;
        const auto* bytes = reinterpret_cast<const unsigned char*> (content.data());
        for (size_t i = 0; i < content.size();)
        {
            const int length = utf8SequenceLength (bytes + i, bytes + content.size());
            if (length == 0 || bytes[i] == 0)
            {
                text.ok = false;
                return text;
            }
            i += (size_t) length;
        }
        // Checked as the very string that is then parsed.
        const auto element = GuardedXmlReader::parse (juce::String::fromUTF8 (content.data(), (int) content.size()));
        if (element == nullptr)
        {
            text.ok = false;
            return text;
        }
        text.utf8 = element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
        return text;
    }

    bool startsWith (const char* prefix) const noexcept
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
    }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    bool skipPast (const char* terminator, size_t openingLength) noexcept
    {
        const auto length = std::strlen (terminator);
        for (const char* q = p + openingLength; q + length <= end; ++q)
        {
            if (std::memcmp (q, terminator, length) == 0)
            {
                p = q + length;
                return true;
            }
        }
        p = end;
        return false;
    }

    // After a start tag that did not close itself: up to and past its end tag, counting the
    // elements in between. contentEnd marks where the end tag starts.
    bool skipElementContent()
    {
        for (juce::int64 depth = 1; depth > 0;)
        {
            if (p >= end)
                return false;
            if (*p != '<')
                ++p;
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>", 9))
                    return false;
            }
            else if (startsWith ("</"))
            {
                contentEnd = p;
                if (! skipPast (">", 2))
                    return false;
                --depth;
            }
            else
            {
                Tag inner;
                if (! readStartTag (inner))
                    return false;
                if (! inner.selfClosed)
                    ++depth;
            }
        }
        return true;
    }

    bool readName (std::string& name)
    {
        if (p >= end || ! isNameStart (*p))
            return false;
        const char* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        name.assign (start, (size_t) (p - start));
        return true;
    }

    // At '<': the tag name, quoted attributes, then '>' or "/>". Attributes other than
    // name and val are stepped over.
    bool readStartTag (Tag& tag)
    {
        if (p >= end || *p != '<')
            return false;
        ++p;
        if (! readName (tag.name))
            return false;

        for (;;)
        {
            skipSpace();
            if (p >= end)
                return false;
            if (*p == '>')
            {
                ++p;
                tag.selfClosed = false;
                return true;
            }
            if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                p += 2;
                tag.selfClosed = true;
                return true;
            }
            std::string attribute;
            if (! readName (attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char* start = p;
            while (p < end && *p != quote)
                ++p;
            if (p >= end)
                return false;
            const char* finish = p++;

            if (attribute == "name")
            {
                tag.valueName = decode (start, finish);
                tag.hasName = true;
            }
            else if (attribute == "val")
            {
                tag.value = decode (start, finish);
                tag.hasValue = true;
            }
        }
    }

    // An attribute's text: references resolved, stray bytes taken as Latin-1.
    static Text decode (const char* start, const char* finish)
    {
        Text text;
        text.utf8.reserve ((size_t) (finish - start));
        const auto* b = reinterpret_cast<const unsigned char*> (start);
        const auto* e = reinterpret_cast<const unsigned char*> (finish);
        while (b < e)
        {
            if (*b == 0)
            {
                text.ok = false;
                return text;
            }
            if (*b == '&')
            {
                juce::uint32 c = 0;
                if (! readReference (b, e, c))
                {
                    text.ok = false;
                    return text;
                }
                appendUtf8 (text.utf8, c);
                continue;
            }
            const int length = utf8SequenceLength (b, e);
            if (length == 0)
            {
                appendUtf8 (text.utf8, *b++);
                text.exact = false;
                continue;
            }
            text.utf8.append (reinterpret_cast<const char*> (b), (size_t) length);
            b += length;
        }
        return text;
    }

    // "&name;" for the five predefined names, "&#digits;" or "&#xhex;" naming a character
    // other than NUL or a surrogate.
    static bool readReference (const unsigned char*& b, const unsigned char* e, juce::uint32& c)
    {
        const auto* semicolon = b + 1;
        while (semicolon < e && *semicolon != ';' && semicolon - b < 16)
            ++semicolon;
        if (semicolon >= e || *semicolon != ';')
            return false;

        const std::string name (reinterpret_cast<const char*> (b + 1), (size_t) (semicolon - b - 1));
        b = semicolon + 1;

        if (name == "lt") c = '<';
        else if (name == "gt") c = '>';
        else if (name == "amp") c = '&';
        else if (name == "quot") c = '"';
        else if (name == "apos") c = '\'';
        else if (name.size() >= 2 && name[0] == '#')
        {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const auto digits = name.substr (hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8)
                return false;
            juce::uint64 value = 0;
            for (const char d : digits)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) d)
                                      : (d >= '0' && d <= '9' ? d - '0' : -1);
                if (digit < 0)
                    return false;
                value = value * (hex ? 16 : 10) + (juce::uint64) digit;
            }
            if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
            c = (juce::uint32) value;
        }
        else
            return false;
        return true;
    }

    const char* p;
    const char* const end;
    const char* contentEnd = nullptr;
};
} // namespace

SettingsFileStamp SettingsFileStamp::of (const juce::File& file)
{
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return stampFrom (info);
}

SettingsFileStamp SettingsFileStamp::ofDescriptor (int fd)
{
    struct stat info {};
    if (::fstat (fd, &info) != 0)
        return {};
    return stampFrom (info);
}

SettingsFileReader::Contents SettingsFileReader::parse (const void* data, std::size_t size)
{
    const auto* text = static_cast<const char*> (data);
    return PropertiesWalk (text, text + size).walk();
}

SettingsFileReader::Contents SettingsFileReader::read (const juce::File& file)
{
    Contents contents;
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return contents;

    // Never a blocking open: opening a FIFO or some devices waits or has effects.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        if (error == ENOENT)
        {
            // A link that leads nowhere is there all the same.
            struct stat info {};
            if (::lstat (path.toRawUTF8(), &info) == 0)
            {
                contents.outcome = Outcome::unreadable;
                contents.stamp = stampFrom (info);
            }
            return contents;
        }
        contents.outcome = error == EACCES || error == EPERM ? Outcome::inaccessible : Outcome::unreadable;
        contents.stamp = SettingsFileStamp::of (file);
        return contents;
    }

    struct stat info {};
    const bool regular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    contents.stamp = stampFrom (info);

    juce::MemoryBlock bytes;
    const bool ok = regular && GuardedXmlReader::readOpenFile (fd, info, maxFileBytes, bytes);
    ::close (fd);

    if (! ok)
    {
        contents.outcome = Outcome::unreadable;
        return contents;
    }

    auto parsed = parse (bytes.getData(), bytes.getSize());
    parsed.stamp = contents.stamp;
    return parsed;
}

juce::File SettingsFileReader::keepAside (const juce::File& file, const Contents& contents)
{
    // Only the file that was read goes aside, never one another process has put there since.
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    if (! S_ISLNK (info.st_mode) && ((juce::int64) info.st_ino != contents.stamp.identity
                                     || (juce::int64) info.st_dev != contents.stamp.device))
        return {};

    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (false);
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return {};
    return aside;
}

} // namespace kestralum
