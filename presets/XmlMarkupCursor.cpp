/*
 * Implements the cursor's steps as pointer walks that stop at `end`. next() sorts what starts at
 * the position and steps over comments, CDATA sections, allowed processing instructions and end
 * tags. Start tags and text are left where they are: readTagName() and then readAttributes() take
 * a start tag, and readAttributes() drives nextTagPart() until the tag's '>' or "/>". Nesting is
 * kept only as a depth counter, lowered here on each end tag and raised in readAttributes(). The
 * UTF-8 checks are separate static helpers over any byte range.
 */
#include "presets/XmlMarkupCursor.h"

#include <string_view>

namespace kestralum
{

int XmlMarkupCursor::utf8SequenceLength (const char* p, const char* end, bool scalarValuesOnly) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (p);
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    // The second byte's range rules out overlong and out-of-range forms: after 0xe0 it must be at
    // least 0xa0, and after 0xf0 at least 0x90. With scalarValuesOnly, 0xed caps it at 0x9f (no
    // surrogates) and 0xf4 caps it at 0x8f (nothing past U+10FFFF). Leads 0xc0, 0xc1 and 0xf5 and
    // above fall to the refusal below, so e.g. c0 af is refused.
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed && scalarValuesOnly ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 && scalarValuesOnly ? 0x8f : 0xbf;
    }
    else
        return 0;

    // The length test comes first so bytes[1] is never read past end; later bytes need only the
    // 10xxxxxx continuation pattern.
    if (end - p < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

bool XmlMarkupCursor::isUtf8 (const char* begin, const char* end, bool scalarValuesOnly) noexcept
{
    for (const char* q = begin; q < end;)
    {
        // ASCII bytes step by one without the call; an empty range counts as valid.
        if ((unsigned char) *q < 0x80)
        {
            ++q;
            continue;
        }
        const int length = utf8SequenceLength (q, end, scalarValuesOnly);
        if (length == 0)
            return false;
        q += length;
    }
    return true;
}

bool XmlMarkupCursor::skipProlog() noexcept
{
    for (;;)
    {
        // Loops because comments and instructions may follow one another with space between;
        // returns true at the first byte that is neither, which may be the end of the text.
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
            return true;
    }
}

XmlMarkupCursor::Markup XmlMarkupCursor::next (Instructions instructions) noexcept
{
    // Recorded before any step, so markupStart() gives where this call's markup began even after
    // it has been stepped over.
    lastMarkup = p;
    if (p >= end)
        return Markup::invalid;
    // Text is not stepped over here; the caller must call skipText() or move past it, or the next
    // call sees the same text.
    if (*p != '<')
        return Markup::text;
    if (startsWith ("<!--"))
        return skipPast ("-->", 4) ? Markup::other : Markup::invalid;
    if (startsWith ("<![CDATA["))
        return skipPast ("]]>", 9) ? Markup::other : Markup::invalid;
    // With instructions refused, the && stops before skipPast, so the cursor stays on the '<?'.
    if (startsWith ("<?"))
        return instructions == Instructions::skipped && skipPast ("?>", 2) ? Markup::other : Markup::invalid;
    // The framework's parser jumps to the next '>' whatever lies between.
    if (startsWith ("</"))
    {
        if (! skipPast (">", 2))
            return Markup::invalid;
        --depth;
        return Markup::endTag;
    }
    // Anything else after '<', such as a DOCTYPE or a bad name, is reported as a start tag;
    // readTagName() refuses what does not begin with a name character.
    return Markup::startTag;
}

XmlMarkupCursor::Span XmlMarkupCursor::skipText() noexcept
{
    const auto* bracket = static_cast<const char*> (std::memchr (p, '<', (std::size_t) (end - p)));
    const Span text { p, bracket != nullptr ? bracket : end };
    p = text.end;
    return text;
}

bool XmlMarkupCursor::readTagName (Span& name) noexcept
{
    if (p >= end || *p != '<')
        return false;
    ++p;
    return readName (name);
}

XmlMarkupCursor::TagPart XmlMarkupCursor::nextTagPart (Attribute& attribute) noexcept
{
    // Noted before the space is skipped, so the caller can tell an attribute written straight
    // after the previous value.
    attribute.spaced = p < end && isSpace (*p);
    skipSpace();
    if (p >= end)
        return TagPart::invalid;
    if (*p == '>')
    {
        ++p;
        // readAttributes() reads this to decide whether the tag opens a level.
        closedItself = false;
        return TagPart::end;
    }
    if (startsWith ("/>"))
    {
        p += 2;
        closedItself = true;
        return TagPart::end;
    }

    if (! readName (attribute.name))
        return TagPart::invalid;
    skipSpace();
    if (p >= end || *p != '=')
        return TagPart::invalid;
    ++p;
    skipSpace();
    if (p >= end || (*p != '"' && *p != '\''))
        return TagPart::invalid;
    // The value ends at the first matching quote, so the other kind of quote may stand inside it;
    // references are left for the caller.
    const char quote = *p++;
    const auto* closing = static_cast<const char*> (std::memchr (p, quote, (std::size_t) (end - p)));
    if (closing == nullptr)
        return TagPart::invalid;
    attribute.value = { p, closing };
    p = closing + 1;
    return TagPart::attribute;
}

bool XmlMarkupCursor::readName (Span& name) noexcept
{
    if (p >= end || ! isNameStart (*p))
        return false;
    name.begin = p;
    while (p < end && isNameChar (*p))
        ++p;
    name.end = p;
    return true;
}

bool XmlMarkupCursor::startsWith (const char* prefix) const noexcept
{
    const auto length = std::strlen (prefix);
    // The length test comes first so memcmp never reads past end.
    return (std::size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
}

void XmlMarkupCursor::skipSpace() noexcept
{
    while (p < end && isSpace (*p))
        ++p;
}

// Called where startsWith has seen the opening, so it lies before the end.
bool XmlMarkupCursor::skipPast (const char* terminator, std::size_t openingLength) noexcept
{
    // The search begins after the opening, so in "<!-->" the comment's own dashes cannot close it.
    // On failure the cursor moves to end, so later calls see the end too.
    const std::string_view rest (p + openingLength, (std::size_t) (end - p) - openingLength);
    const auto found = rest.find (terminator);
    if (found == std::string_view::npos)
    {
        p = end;
        return false;
    }
    p = rest.data() + found + std::strlen (terminator);
    return true;
}

} // namespace kestralum
