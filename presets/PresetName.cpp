#include "presets/PresetName.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unorm2.h>

#include <vector>

namespace kestralum
{
namespace
{
bool isControlCharacter (juce::juce_wchar c) noexcept { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// A line break, ESC or other control character in a name would split it in lists, menus, the
// host's program list and the favourites.
juce::String withoutControlCharacters (const juce::String& name)
{
    auto t = name.getCharPointer();
    while (! t.isEmpty() && ! isControlCharacter (*t))
        ++t;
    if (t.isEmpty())
        return name;

    juce::String cleaned;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
        if (const auto character = c.getAndAdvance(); ! isControlCharacter (character))
            cleaned += character;
    return cleaned;
}
} // namespace

juce::String PresetName::toNfc (const juce::String& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = unorm2_getNFCInstance (&status);
    if (U_FAILURE (status) || text.isEmpty())
        return text;

    const auto utf16 = text.toUTF16();
    const auto length = (int32_t) (utf16.sizeInBytes() / sizeof (juce::CharPointer_UTF16::CharType) - 1);
    const auto* source = reinterpret_cast<const UChar*> (utf16.getAddress());
    if (unorm2_isNormalized (nfc, source, length, &status) && U_SUCCESS (status))
        return text;

    status = U_ZERO_ERROR;
    // NFC of a text is at most three times as long in UTF-16 units.
    std::vector<UChar> normalised ((size_t) length * 3 + 1);
    const auto written = unorm2_normalize (nfc, source, length, normalised.data(), (int32_t) normalised.size(), &status);
    if (U_FAILURE (status))
        return text;
    // Read back code point by code point: a lone surrogate stays one, never joined to the next unit.
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve ((size_t) written + 1);
    for (int32_t i = 0; i < written;)
    {
        UChar32 c = 0;
        U16_NEXT (normalised.data(), i, written, c);
        codePoints.push_back ((juce::juce_wchar) c);
    }
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

juce::String PresetName::clean (const juce::String& name)
{
    return toNfc (withoutControlCharacters (name)).substring (0, maxLength);
}

juce::String PresetName::trimmed (const juce::String& name)
{
    return toNfc (withoutControlCharacters (name).trim()).substring (0, maxLength);
}

bool PresetName::hasVisibleCharacter (const juce::String& name)
{
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = (UChar32) c.getAndAdvance();
        // Graphic: neither a separator (spaces of every kind), a control, a format character
        // (zero-width spaces and joiners), a surrogate nor unassigned.
        if (character != '.' && u_isgraph (character) && ! u_isUWhiteSpace (character))
            return true;
    }
    return false;
}

} // namespace kestralum
