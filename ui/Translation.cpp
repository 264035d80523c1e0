/*
 * Keeps the current interface language as an index into interfaceLanguages and into the
 * translation tables built on first use; tr, trWith and trCount look texts up in the current table
 * and fall back to the English given. setInterfaceLanguage changes the index, counts the change
 * and hands the framework's own string lookup a table built from the same entries. Translations
 * and user guides come from texts compiled in when the build has them; without them every lookup
 * gives the English text and every guide is empty.
 */
#include "ui/Translation.h"

#include "ui/TranslationParser.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

#if KESTRALUM_HAS_RESOURCES
 #include "KestralumResources.h"
#endif

namespace kestralum
{
const std::array<InterfaceLanguage, 3> interfaceLanguages {{
    { "en", "English" },
    { "ru", juce::String::fromUTF8 ("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9") },
    { "es", juce::String::fromUTF8 ("Espa\xc3\xb1ol") },
}};

namespace
{
// Index into interfaceLanguages and translationTables; 0 is English, whose table is empty.
int currentLanguage = 0;
// Only ever grows, so a caller that remembers a value can tell whether the language changed since.
int languageChangeCount = 0;

// Which plural form of a translation a count takes, by the language's rule.
int pluralForm (int language, int count)
{
    // Widened to 64 bits before abs so the lowest int does not overflow.
    const auto n = std::abs ((juce::int64) count);

    // Russian: 21 gives form 0, 11 and 12 give form 2, 23 gives form 1, 25 gives form 2.
    if (language == 1)
    {
        const auto lastTwo = n % 100, last = n % 10;

        if (last == 1 && lastTwo != 11)
            return 0;

        return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? 1 : 2;
    }

    // English and Spanish: 1 gives form 0, any other count, 0 included, form 1.
    return n == 1 ? 0 : 1;
}

// The framework's own texts (file dialogs, the standalone window's menus and device
// settings) are looked up through its translation hook: hand it the current table.
void installFrameworkTranslations (int language)
{
    if (language == 0)
    {
        // No mapping lets the framework show its built-in English texts.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    // Quotes and newlines are escaped so each entry stays one quoted line of the text that
    // LocalisedStrings parses.
    const auto quoted = [] (const juce::String& text) { return "\"" + text.replace ("\"", "\\\"").replace ("\n", "\\n") + "\""; };
    juce::String lines;

    const auto& table = translationTables()[(size_t) language];

    for (const auto& [english, translated] : table)
        lines << quoted (english) << " = " << quoted (translated) << "\n";

    // The file dialog's "Open" is a verb; the interface's "Open" names a chord voicing.
    if (const auto verb = table.find ("Open (file dialog)"); verb != table.end())
        lines << quoted ("Open") << " = " << quoted (verb->second) << "\n";

    // The framework takes ownership of the new mappings; false makes the lookup case-sensitive, as
    // tr's map lookup is.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (lines, false));
}
} // namespace

juce::String languageCodeFromSystemLanguage (const juce::String& systemLanguage)
{
    const auto text = systemLanguage.trim();

    if (text.isEmpty())
        return "en";

    // A code: "ru", "es-ES", "pt_BR", or a three-letter code.
    if (text.length() <= 3 || text[2] == '-' || text[2] == '_')
        return text.substring (0, 2).toLowerCase();

    // Some systems report the language's English name, sometimes with a
    // qualifier ("European Spanish").
    static const std::pair<const char*, const char*> names[] = {
        { "english", "en" },  { "russian", "ru" },    { "spanish", "es" },   { "castilian", "es" },
        { "german", "de" },   { "french", "fr" },     { "italian", "it" },   { "portuguese", "pt" },
        { "dutch", "nl" },    { "polish", "pl" },     { "ukrainian", "uk" }, { "japanese", "ja" },
        { "chinese", "zh" },  { "korean", "ko" },     { "swedish", "sv" },   { "turkish", "tr" },
    };

    // The lowercased text is split into words and the first name in table order found as a whole
    // word wins, so "European Spanish" gives "es"; codes outside interfaceLanguages, such as "de",
    // are returned too, and setInterfaceLanguage turns them into English.
    juce::StringArray words;
    words.addTokens (text.toLowerCase(), " ,;()", {});

    for (const auto& [name, code] : names)
        if (words.contains (name))
            return code;

    return "en";
}

juce::String systemLanguageCode()
{
    return languageCodeFromSystemLanguage (juce::SystemStats::getUserLanguage());
}

void setInterfaceLanguage (const juce::String& code)
{
    int index = 0;

    // An unmatched code leaves index 0, English.
    for (int i = 0; i < (int) interfaceLanguages.size(); ++i)
        if (interfaceLanguages[(size_t) i].code == code)
            index = i;

    // Setting the current language again neither counts a change nor rebuilds the framework's
    // table.
    if (index != currentLanguage)
    {
        currentLanguage = index;
        ++languageChangeCount;
        installFrameworkTranslations (index);
    }
}

juce::String interfaceLanguageCode() { return interfaceLanguages[(size_t) currentLanguage].code; }

int interfaceLanguageIndex() { return currentLanguage; }

int interfaceLanguageChangeCount() { return languageChangeCount; }

juce::String embeddedText (const juce::String& fileName)
{
   #if KESTRALUM_HAS_RESOURCES
    // Resource names have dots as underscores: "ru.txt" is looked up as "ru_txt".
    const auto resourceName = fileName.replaceCharacter ('.', '_');
    int size = 0;

    if (const auto* data = KestralumResources::getNamedResource (resourceName.toRawUTF8(), size))
        return juce::String::fromUTF8 (data, size);
   #else
    juce::ignoreUnused (fileName);
   #endif

    return {};
}

const std::array<std::map<juce::String, juce::String>, 3>& translationTables()
{
    // A function-local static, built once on the first call; entry 0 stays empty so English texts
    // fall through to themselves.
    static const auto tables = []
    {
        std::array<std::map<juce::String, juce::String>, 3> built;
        parseTranslations (built[1], embeddedText ("ru.txt"));
        parseTranslations (built[2], embeddedText ("es.txt"));
        return built;
    }();

    return tables;
}

juce::StringArray translationKeys()
{
    juce::StringArray keys;

    // Keys come from the Russian text alone, in file order, with repeats kept.
    for (const auto& entry : readTranslationEntries (embeddedText ("ru.txt")))
        keys.add (entry.first);

    return keys;
}

juce::String tr (const juce::String& text)
{
    const auto& table = translationTables()[(size_t) currentLanguage];
    const auto found = table.find (text);
    return found != table.end() ? found->second : text;
}

juce::String trWith (const juce::String& text,
                     std::initializer_list<std::pair<juce::String, juce::String>> placeholders)
{
    auto result = tr (text);

    // Placeholders are replaced in the given order, so a value holding a later "{name}" is
    // replaced as well.
    for (const auto& [name, value] : placeholders)
        result = result.replace ("{" + name + "}", value, false);

    return result;
}

juce::String trCount (int count, const juce::String& one, const juce::String& other)
{
    const auto& table = translationTables()[(size_t) currentLanguage];
    const auto found = table.find (other);
    juce::String text;

    // Without a translation the English pair is chosen by count == 1 alone.
    if (found == table.end())
        text = count == 1 ? one : other;
    else
    {
        juce::StringArray forms;
        forms.addTokens (found->second, "|", {});
        // The form index is capped at the last form given: a Russian translation with only two
        // forms shows its second form for 5.
        text = forms[juce::jmin (pluralForm (currentLanguage, count), forms.size() - 1)];
    }

    // The count is substituted after the form is chosen, so "{n} files" with 5 gives "5 files".
    return text.replace ("{n}", juce::String (count));
}

juce::String userGuideText()
{
    // Any index other than 1 or 2 gives the English guide.
    switch (currentLanguage)
    {
        case 1:  return embeddedText ("manual_ru.txt");
        case 2:  return embeddedText ("manual_es.txt");
        default: return embeddedText ("manual_en.txt");
    }
}

} // namespace kestralum
