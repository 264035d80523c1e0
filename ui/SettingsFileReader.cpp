#include "ui/SettingsFileReader.h"

#include "presets/GuardedXmlReader.h"
#include "presets/XmlMarkupCursor.h"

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

using Cursor = XmlMarkupCursor;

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
    PropertiesWalk (const char* begin, const char* finish) noexcept : cursor (skipByteOrderMark (begin, finish), finish) {}

    SettingsFileReader::Contents walk()
    {
        SettingsFileReader::Contents contents;
        contents.outcome = Outcome::unreadable;

        Tag root;
        if (! cursor.skipProlog() || ! readStartTag (root) || ! root.name.is ("PROPERTIES"))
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
        Cursor::Span name;
        bool selfClosed = false;
        Text valueName, value;
        bool hasName = false, hasValue = false;
    };

    using Values = std::vector<std::pair<juce::String, juce::String>>;

    static const char* skipByteOrderMark (const char* begin, const char* finish) noexcept
    {
        return finish - begin >= 3 && std::memcmp (begin, "\xef\xbb\xbf", 3) == 0 ? begin + 3 : begin;
    }

    // Inside the root: VALUE elements are read, anything else is left out. False when
    // something was left out or the document ends early.
    bool walkChildren (Values& values)
    {
        std::unordered_map<std::string, size_t> places;
        bool whole = true;
        for (;;)
        {
            switch (cursor.next (Cursor::Instructions::skipped))
            {
                case Cursor::Markup::invalid:
                    return false;
                case Cursor::Markup::text:
                {
                    const auto text = cursor.skipText();
                    if (std::memchr (text.begin, 0, text.size()) != nullptr)
                        whole = false;
                    break;
                }
                case Cursor::Markup::endTag:
                    return whole; // the root's end, each child being stepped over whole: what follows is never read
                case Cursor::Markup::startTag:
                    if (! readChild (values, places, whole))
                        return false;
                    break;
                case Cursor::Markup::other:
                    break;
            }
        }
    }

    // One element inside the root, kept when it is a VALUE with a good name and value.
    bool readChild (Values& values, std::unordered_map<std::string, size_t>& places, bool& whole)
    {
        Tag tag;
        if (! readStartTag (tag))
            return false;

        const char* contentStart = cursor.position();
        if (! tag.selfClosed && ! skipElementContent())
            return false;

        if (! tag.name.is ("VALUE") || ! tag.hasName || ! tag.valueName.ok || ! tag.valueName.exact
            || tag.valueName.utf8.empty())
        {
            whole = false;
            return true;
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
            return true;
        }
        whole = whole && value.exact;
        auto text = juce::String::fromUTF8 (value.utf8.data(), (int) value.utf8.size());
        const auto [place, isNew] = places.emplace (tag.valueName.utf8, values.size());
        if (isNew)
            values.emplace_back (juce::String::fromUTF8 (tag.valueName.utf8.data(), (int) tag.valueName.utf8.size()), std::move (text));
        else
            values[place->second].second = std::move (text);
        return true;
    }

    static Text childElementText (const std::string& content)
    {
        Text text;
        const char* bytes = content.data();
        if (std::memchr (bytes, 0, content.size()) != nullptr || ! Cursor::isUtf8 (bytes, bytes + content.size(), true))
        {
            text.ok = false;
            return text;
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

    // After a start tag that did not close itself: up to and past its end tag, counting the
    // elements in between. contentEnd marks where the end tag starts.
    bool skipElementContent()
    {
        for (const auto outside = cursor.openElements() - 1; cursor.openElements() > outside;)
        {
            const auto markup = cursor.next (Cursor::Instructions::skipped);
            if (markup == Cursor::Markup::invalid)
                return false;
            if (markup == Cursor::Markup::text)
                cursor.skipText();
            else if (markup == Cursor::Markup::endTag)
                contentEnd = cursor.markupStart();
            else if (markup == Cursor::Markup::startTag)
            {
                Tag inner;
                if (! readStartTag (inner))
                    return false;
            }
        }
        return true;
    }

    // At '<': the tag name, quoted attributes, then '>' or "/>". Attributes other than
    // name and val are stepped over.
    bool readStartTag (Tag& tag)
    {
        if (! cursor.readTagName (tag.name)
            || ! cursor.readAttributes ([&tag] (const Cursor::Attribute& attribute)
                                        {
                                            if (attribute.name.is ("name"))
                                            {
                                                tag.valueName = decode (attribute.value.begin, attribute.value.end);
                                                tag.hasName = true;
                                            }
                                            else if (attribute.name.is ("val"))
                                            {
                                                tag.value = decode (attribute.value.begin, attribute.value.end);
                                                tag.hasValue = true;
                                            }
                                            return true;
                                        }))
            return false;
        tag.selfClosed = cursor.selfClosed();
        return true;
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
            const int length = Cursor::utf8SequenceLength (reinterpret_cast<const char*> (b), reinterpret_cast<const char*> (e), true);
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

    // "&name;" for the five predefined names, "&#digits;" or "&#xhex;" naming a code point
    // other than NUL.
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
            // A lone surrogate is refused by XML, but a text may hold one and the writer
            // writes it as a reference: it reads back as the very text that was written.
            if (value == 0 || value > 0x10ffff)
                return false;
            c = (juce::uint32) value;
        }
        else
            return false;
        return true;
    }

    Cursor cursor;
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
