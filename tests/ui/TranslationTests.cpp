/*
 * Tests the translation layer: the two embedded tables (ru.txt, es.txt) and the user guides, the
 * line format their parser reads, and lookups through tr, trWith, trCount and the framework's
 * TRANS hook. The interface language is process-wide state set by setInterfaceLanguage, which also
 * drives a change counter. TEST_F cases go through TranslationTest, whose TearDown puts that state
 * back to English so no later test inherits a language. Plain TEST cases only read the embedded
 * files or pure functions. The parser cases build a fresh map from each text, so duplicates can
 * only come from within one text.
 */
#include "ui/Translation.h"
#include "ui/TranslationParser.h"

#include <gtest/gtest.h>

#include <set>

namespace kestralum
{
namespace
{
// Test literals are raw UTF-8 bytes, so they are decoded explicitly rather than taken as plain
// ASCII by the char-pointer constructor.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Gathers each "{...}" run with its braces into a set, so order and repeats do not count: "{file}
// of {file} {n}" gives {"{file}", "{n}"}. Each '{' starts its own search, so "{a{b}" yields both
// "{a{b}" and "{b}".
std::set<juce::String> placeholdersIn (const juce::String& text)
{
    std::set<juce::String> names;
    for (int start = text.indexOfChar ('{'); start >= 0; start = text.indexOfChar (start + 1, '{'))
    {
        // The search starts at the '{' itself, which is never a '}', so a found end is always
        // greater than start; only a '{' with no later '}' (end == -1) is skipped.
        const auto end = text.indexOfChar (start, '}');
        if (end > start)
            names.insert (text.substring (start, end + 1));
    }
    return names;
}

// Restores the process-wide language after each test.
class TranslationTest : public ::testing::Test
{
protected:
    void TearDown() override { setInterfaceLanguage ("en"); }
};

// parseTranslations fills the map it is given; starting empty means the result holds only what
// this text yields.
std::map<juce::String, juce::String> parse (const char* text)
{
    std::map<juce::String, juce::String> map;
    parseTranslations (map, utf8 (text));
    return map;
}
} // namespace

TEST (TranslationTexts, BothCarryTheSame495KeysInTheSameOrder)
{
    const auto russian = readTranslationEntries (embeddedText ("ru.txt"));
    const auto spanish = readTranslationEntries (embeddedText ("es.txt"));
    // Both sizes are asserted before the loop, so the loop compares keys position by position and
    // never indexes past either list.
    ASSERT_EQ (russian.size(), 495u);
    ASSERT_EQ (spanish.size(), 495u);

    for (size_t i = 0; i < russian.size(); ++i)
        EXPECT_EQ (russian[i].first, spanish[i].first) << "entry " << i;

    // No key twice: the tables hold every entry.
    EXPECT_EQ (translationTables()[0].size(), 0u);
    // Index 0 stays empty because English returns the text itself; a table as large as its entry
    // list shows no key collapsed onto another.
    EXPECT_EQ (translationTables()[1].size(), 495u);
    EXPECT_EQ (translationTables()[2].size(), 495u);
    EXPECT_EQ (translationKeys().size(), 495);
    EXPECT_EQ (translationKeys()[0], "VOICE");
    EXPECT_TRUE (translationKeys().contains ("CLICK = PLAY  /  RIGHT-CLICK = HOLD (CHORDS)"));
}

TEST (TranslationTexts, EveryTranslationKeepsItsPlaceholders)
{
    int withPlaceholders = 0;

    // Both files carry the same keys in the same order, so each contributes the same count and the
    // total is twice one file's.
    for (const auto* name : { "ru.txt", "es.txt" })
        for (const auto& [key, value] : readTranslationEntries (embeddedText (name)))
        {
            EXPECT_EQ (placeholdersIn (key), placeholdersIn (value)) << name << ": " << key;
            withPlaceholders += placeholdersIn (key).empty() ? 0 : 1;
        }

    EXPECT_EQ (withPlaceholders, 2 * 21); // {p}, {file} eight times, {files}, {version}, {n} ten times
}

TEST (TranslationTexts, FilesUseTheShippedLineFormat)
{
    for (const auto* name : { "ru.txt", "es.txt", "manual_en.txt", "manual_ru.txt", "manual_es.txt" })
    {
        const auto text = embeddedText (name);
        ASSERT_TRUE (text.isNotEmpty()) << name;
        // Checks every embedded text, guides included: no byte-order mark at the start, a final
        // CRLF, and with every CRLF removed no lone CR or LF remains, so all line ends are CRLF.
        EXPECT_NE (text[0], (juce::juce_wchar) 0xfeff) << name << " starts with a byte-order mark";
        EXPECT_TRUE (text.endsWith ("\r\n")) << name;
        EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << name << " has a bare line end";
    }

    for (const auto* name : { "ru.txt", "es.txt" })
    {
        juce::StringArray lines;
        lines.addLines (embeddedText (name));
        EXPECT_TRUE (lines[0].startsWith ("# ")) << name;
        EXPECT_TRUE (lines[1].startsWith ("# ")) << name;
        for (int i = 2; i < lines.size(); ++i)
            EXPECT_FALSE (lines[i].containsChar ('\\')) << name << ": an entry uses an escape: " << lines[i];
    }
}

TEST_F (TranslationTest, EnglishReturnsTheTextItself)
{
    setInterfaceLanguage ("en");
    EXPECT_EQ (interfaceLanguageCode(), "en");
    EXPECT_EQ (tr ("Cancel"), "Cancel");
    EXPECT_EQ (tr ("no such text"), "no such text");
}

TEST_F (TranslationTest, RussianAndSpanishTranslateKnownTextsOnly)
{
    setInterfaceLanguage ("ru");
    EXPECT_EQ (tr ("Cancel"), utf8 ("\xd0\x9e\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb0")); // Отмена
    EXPECT_EQ (tr ("Formant"), utf8 ("\xd0\xa4\xd0\xbe\xd1\x80\xd0\xbc\xd0\xb0\xd0\xbd\xd1\x82\xd1\x8b"));
    EXPECT_EQ (tr ("no such text"), "no such text");
    // Lookup is exact, so a key differing only in case falls through unchanged.
    EXPECT_EQ (tr ("cancel"), "cancel"); // keys are exact

    setInterfaceLanguage ("es");
    EXPECT_EQ (tr ("Cancel"), "Cancelar");
    EXPECT_EQ (tr ("KEYBOARD & SCALE"), "TECLADO Y ESCALA");

    // Spanish is the language still set here, so every key yields a non-empty Spanish text.
    for (const auto& key : translationKeys())
        EXPECT_TRUE (tr (key).isNotEmpty()) << key;
}

TEST_F (TranslationTest, CorrectionModesAndExportNotesAreTranslated)
{
    for (const auto* language : { "ru", "es" })
    {
        setInterfaceLanguage (language);
        for (const auto* text : { "Scale", "Exported {file}", "Export cancelled", "Replace",
                                  "An export is already running. Click Export to cancel it.",
                                  "{file} already exists. Do you want to replace it?" })
            EXPECT_NE (tr (text), text) << language << ": " << text;
    }

    setInterfaceLanguage ("ru");
    EXPECT_EQ (tr ("Auto"), utf8 ("\xd0\x90\xd0\xb2\xd1\x82\xd0\xbe")); // Авто
    setInterfaceLanguage ("es");
    EXPECT_EQ (tr ("Scale"), "Escala");
    // trWith looks up the template in the current language first, then fills the translated text.
    EXPECT_EQ (trWith ("Exported {file}", { { "file", "a.wav" } }), "Exportado: a.wav");
}

TEST_F (TranslationTest, LanguageCodesAreExactAndChangesAreCounted)
{
    setInterfaceLanguage ("en");
    // Traced below: en to en adds 0, en to ru adds 1, ru to ru adds 0, "RU" falls back to en and
    // adds 1 (before + 2), "de" also falls back to en, already current, and adds 0.
    const auto before = interfaceLanguageChangeCount();

    setInterfaceLanguage ("en");
    EXPECT_EQ (interfaceLanguageChangeCount(), before);

    setInterfaceLanguage ("ru");
    EXPECT_EQ (interfaceLanguageCode(), "ru");
    EXPECT_EQ (interfaceLanguageChangeCount(), before + 1);

    setInterfaceLanguage ("ru");
    EXPECT_EQ (interfaceLanguageChangeCount(), before + 1);

    setInterfaceLanguage ("RU"); // upper case is not a known code
    EXPECT_EQ (interfaceLanguageCode(), "en");
    EXPECT_EQ (interfaceLanguageChangeCount(), before + 2);

    setInterfaceLanguage ("de");
    EXPECT_EQ (interfaceLanguageCode(), "en");
    EXPECT_EQ (interfaceLanguageChangeCount(), before + 2);

    setInterfaceLanguage ("es");
    // Index 2 is the same index used for translationTables()[2] and interfaceLanguages[2].
    EXPECT_EQ (interfaceLanguageIndex(), 2);
    EXPECT_EQ (interfaceLanguages[2].nativeName, utf8 ("Espa\xc3\xb1ol"));
    EXPECT_EQ (interfaceLanguages[1].nativeName, utf8 ("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"));
}

// Russian counts take three forms (1, 21: one; 2-4, 22: few; 0, 5-20, 25: many), Spanish two.
TEST_F (TranslationTest, CountedWordsTakeTheLanguagesPluralForms)
{
    // on is nullptr where only the first word form is checked.
    struct Case
    {
        const char* language;
        int count;
        const char* voices;
        const char* on;
    };

    const Case cases[] {
        { "en", 0, "0 VOICES", "0 ON" },
        { "en", 1, "1 VOICE", "1 ON" },
        { "en", 3, "3 VOICES", "3 ON" },
        { "es", 0, "0 VOCES", "0 ACTIVOS" },
        { "es", 1, "1 VOZ", "1 ACTIVO" },
        { "es", 3, "3 VOCES", "3 ACTIVOS" },
        { "es", 21, "21 VOCES", "21 ACTIVOS" },
        { "ru", 0, "0 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 1, "1 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1", nullptr },
        { "ru", 2, "2 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x90", nullptr },
        { "ru", 4, "4 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x90", nullptr },
        { "ru", 5, "5 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 11, "11 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 12, "12 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 14, "14 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 16, "16 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 21, "21 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1", nullptr },
        { "ru", 22, "22 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x90", nullptr },
        { "ru", 111, "111 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92", nullptr },
        { "ru", 3, "3 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x90", "3 \xd0\x92\xd0\x9a\xd0\x9b" },
    };

    for (const auto& c : cases)
    {
        setInterfaceLanguage (c.language);
        // 111 takes the same form as 11, matching the rule above for counts ending in 11.
        EXPECT_EQ (trCount (c.count, "{n} VOICE", "{n} VOICES"), utf8 (c.voices)) << c.language << " " << c.count;
        if (c.on != nullptr)
        {
            // The same English text serves as both singular and plural key; only the translation
            // varies with the count.
            EXPECT_EQ (trCount (c.count, "{n} ON", "{n} ON"), utf8 (c.on)) << c.language << " " << c.count;
        }
    }
}

// The framework's own windows (file dialogs, the standalone window's menu and device
// settings) read their texts through its translation hook, which follows the language.
TEST_F (TranslationTest, FrameworkTextsFollowTheInterfaceLanguage)
{
    const char* const frameworkTexts[] { "File already exists", "Overwrite", "Cancel", "Save", "New Folder",
                                         "Audio/MIDI Settings...", "Reset to default state", "Sample rate:",
                                         "Audio buffer size:", "Open" };

    for (const auto* language : { "ru", "es" })
    {
        setInterfaceLanguage (language);
        for (const auto* text : frameworkTexts)
        {
            EXPECT_NE (TRANS (text), text) << language << ": " << text;
            // TRANS resolves through tr with the same key, except "Open", which is looked up as
            // "Open (file dialog)" so the dialog verb and the chord voicing can differ.
            EXPECT_EQ (TRANS (text), tr (juce::String (text) == "Open" ? "Open (file dialog)" : text)) << language;
        }
        // The file dialog's verb, not the chord voicing of the same English word.
        EXPECT_NE (TRANS ("Open"), tr ("Open")) << language;
    }

    setInterfaceLanguage ("ru");
    EXPECT_EQ (TRANS ("Open"), utf8 ("\xd0\x9e\xd1\x82\xd0\xba\xd1\x80\xd1\x8b\xd1\x82\xd1\x8c")); // Открыть

    setInterfaceLanguage ("en");
    // In English the hook gives every framework text back unchanged.
    for (const auto* text : frameworkTexts)
        EXPECT_EQ (TRANS (text), text);
}

TEST_F (TranslationTest, TrWithFillsEveryPlaceholderInOrder)
{
    setInterfaceLanguage ("es");
    EXPECT_EQ (trWith ("Version {version}", { { "version", "1.1.0" } }), utf8 ("Versi\xc3\xb3n 1.1.0"));
    EXPECT_EQ (trWith ("Exporting... {p} %   (click Export again to cancel)", { { "p", "42" } }),
               "Exportando... 42 %   (pulsa Exportar otra vez para cancelar)");

    setInterfaceLanguage ("en");
    // Every occurrence of a name is filled, not just the first.
    EXPECT_EQ (trWith ("{p} of {p}", { { "p", "5" } }), "5 of 5");
    // Pairs apply in order to the growing text: "{a}" becomes "{b}", which the later pair then
    // fills with "x".
    EXPECT_EQ (trWith ("{a} {b}", { { "a", "{b}" }, { "b", "x" } }), "x x");
    // Names are case-sensitive, and a placeholder with no pair stays as written.
    EXPECT_EQ (trWith ("{P} {p} {q}", { { "p", "1" } }), "{P} 1 {q}");
    // "$1" is copied literally, and the "{file}" inside the value is not filled again because the
    // "file" pair has already been applied.
    EXPECT_EQ (trWith ("Saved: {file}", { { "file", "take $1 {file}.wav" } }), "Saved: take $1 {file}.wav");
}

TEST (SystemLanguage, NamesAndCodesBecomeTwoLetterCodes)
{
    // Codes of any case are lowered, a region after '-' or '_' is dropped, "deu" becomes "de", and
    // English language names map to codes; empty or unmatched input gives "en", even names
    // beginning like a known code ("Estonian", "Rundi").
    const std::pair<const char*, const char*> cases[] = {
        { "en", "en" },      { "ru", "ru" },        { "RU", "ru" },     { "es-ES", "es" },
        { "pt_BR", "pt" },   { "deu", "de" },       { "Russian", "ru" }, { "European Spanish", "es" },
        { "Spanish", "es" }, { "English", "en" },   { "German", "de" },  { "", "en" },
        { "Estonian", "en" }, { "Rundi", "en" },
    };

    for (const auto& [system, code] : cases)
        EXPECT_EQ (languageCodeFromSystemLanguage (system), code) << system;

    // Whatever this machine reports, the result is a two-letter code.
    EXPECT_EQ (systemLanguageCode().length(), 2);
}

TEST_F (TranslationTest, SystemLanguagePicksTheInterfaceLanguage)
{
    // "German" maps to "de", which is not an interface language, so setting it leaves English.
    setInterfaceLanguage (languageCodeFromSystemLanguage ("German"));
    EXPECT_EQ (interfaceLanguageCode(), "en");
    setInterfaceLanguage (languageCodeFromSystemLanguage ("Russian"));
    EXPECT_EQ (interfaceLanguageCode(), "ru");
    setInterfaceLanguage (languageCodeFromSystemLanguage ("European Spanish"));
    EXPECT_EQ (interfaceLanguageCode(), "es");
}

TEST_F (TranslationTest, UserGuideFollowsTheLanguage)
{
    const std::pair<const char*, const char*> guides[] = {
        { "en", "KESTRALUM: user guide" },
        { "ru", "KESTRALUM: \xd1\x80\xd1\x83\xd0\xba\xd0\xbe\xd0\xb2\xd0\xbe\xd0\xb4\xd1\x81\xd1\x82\xd0\xb2\xd0\xbe" },
        { "es", "KESTRALUM: gu\xc3\xad" "a de uso" },
    };

    for (const auto& [code, title] : guides)
    {
        setInterfaceLanguage (code);
        const auto guide = userGuideText();
        // A guide's first line is its title, and the text after the first CRLF begins with another
        // CRLF, so a blank line follows the title.
        EXPECT_EQ (guide.upToFirstOccurrenceOf ("\r\n", false, false), utf8 (title)) << code;
        EXPECT_TRUE (guide.fromFirstOccurrenceOf ("\r\n", false, false).startsWith ("\r\n")) << code;
    }

    setInterfaceLanguage ("de");
    // An unknown language falls back to the English guide.
    EXPECT_TRUE (userGuideText().startsWith ("KESTRALUM: user guide"));
}

TEST (UserGuide, EnglishGuideHasItsSectionsInOrder)
{
    juce::StringArray lines;
    lines.addLines (embeddedText ("manual_en.txt"));

    const char* headings[] = { "What it is", "Quick start", "Header", "Sound source (standalone only)",
                               "The voice ring", "The TUNE module: pitch correction", "Modules", "Output",
                               "Mouse and keyboard", "If something is wrong" };
    int from = 0;
    for (const auto* heading : headings)
    {
        // Searching from just past the previous match makes the headings appear in this order; at
        // > 0 keeps lines[at - 1] in range and rules out the title line.
        const auto at = lines.indexOf (heading, false, from);
        ASSERT_GT (at, 0) << heading;
        EXPECT_TRUE (lines[at - 1].isEmpty()) << heading;
        EXPECT_TRUE (lines[at + 1].isNotEmpty()) << heading;
        from = at + 1;
    }
}

TEST (UserGuide, TranslatedGuidesHaveTheSameSectionCount)
{
    // A section starts after each empty line.
    auto sections = [] (const char* name)
    {
        juce::StringArray lines;
        lines.addLines (embeddedText (name));
        int count = 0;
        // Starting at 2 skips the title and its blank line; each non-empty line after an empty one
        // starts a section, so ten sections match the ten English headings.
        for (int i = 2; i < lines.size(); ++i)
            if (lines[i - 1].isEmpty() && lines[i].isNotEmpty())
                ++count;
        return count;
    };

    EXPECT_EQ (sections ("manual_en.txt"), 10);
    EXPECT_EQ (sections ("manual_ru.txt"), 10);
    EXPECT_EQ (sections ("manual_es.txt"), 10);
}

struct ParserCase
{
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> expected;
};

// Gives failure output the case's name instead of a dump of its fields.
void PrintTo (const ParserCase& c, std::ostream* os) { *os << c.name; }

class TranslationParser : public ::testing::TestWithParam<ParserCase>
{
};

TEST_P (TranslationParser, ReadsWhatTheLineFormatSays)
{
    const auto& c = GetParam();
    const auto map = parse (c.text);

    std::map<juce::String, juce::String> expected;
    // The expected pairs go through utf8 as well, so the "utf8" case compares decoded text on both
    // sides.
    for (const auto& [key, value] : c.expected)
        expected[utf8 (key)] = utf8 (value);

    EXPECT_EQ (map, expected);
}

// Each case's name becomes its test name, so names must be unique and valid identifiers. The cases
// show: both key and value are quoted, anything between or after them is ignored, an empty key or
// value drops the line, an unknown escape yields the character itself ("\t" gives 't'), an
// unclosed value runs to the line end, a later duplicate replaces an earlier one, and CR, LF or
// CRLF each end a line.
INSTANTIATE_TEST_SUITE_P (
    Lines, TranslationParser,
    ::testing::Values (
        ParserCase { "plain", "\"Save\" = \"Guardar\"", { { "Save", "Guardar" } } },
        ParserCase { "noEqualsSign", "\"Save\"\"Guardar\"", { { "Save", "Guardar" } } },
        ParserCase { "anythingBetween", "\"Save\" -> \"Guardar\" trailing", { { "Save", "Guardar" } } },
        ParserCase { "hashComment", "# \"Save\" = \"Guardar\"", {} },
        ParserCase { "indentedHashComment", "  \t# \"Save\" = \"Guardar\"", {} },
        ParserCase { "hashInsideIsNotComment", "\"#1\" = \"No. 1\"", { { "#1", "No. 1" } } },
        ParserCase { "emptyValue", "\"Save\" = \"\"", {} },
        ParserCase { "emptyKey", "\"\" = \"Guardar\"", {} },
        ParserCase { "noValue", "\"Save\" = Guardar", {} },
        ParserCase { "noQuotes", "Save = Guardar", {} },
        ParserCase { "unterminatedKey", "\"Save = Guardar", {} },
        ParserCase { "unterminatedValue", "\"Save\" = \"Guardar", { { "Save", "Guardar" } } },
        ParserCase { "escapedQuote", "\"Say \\\"hi\\\"\" = \"x\"", { { "Say \"hi\"", "x" } } },
        ParserCase { "escapedNewline", "\"a\\nb\" = \"c\\nd\"", { { "a\nb", "c\nd" } } },
        ParserCase { "doubleBackslash", "\"a\\\\n\" = \"b\"", { { "a\\n", "b" } } },
        ParserCase { "otherEscape", "\"\\t\\x\" = \"b\"", { { "tx", "b" } } },
        ParserCase { "trailingBackslash", "\"a\" = \"b\\", { { "a", "b\\" } } },
        ParserCase { "laterDuplicateWins", "\"a\" = \"1\"\n\"a\" = \"2\"", { { "a", "2" } } },
        ParserCase { "mixedLineEnds", "\"a\" = \"1\"\r\n\"b\" = \"2\"\r\"c\" = \"3\"\n\"d\" = \"4\"",
                     { { "a", "1" }, { "b", "2" }, { "c", "3" }, { "d", "4" } } },
        ParserCase { "utf8", "\"Cancel\" = \"\xd0\x9e\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb0\"",
                     { { "Cancel", "\xd0\x9e\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb0" } } },
        ParserCase { "valueNotSpreadOverLines", "\"a\" =\n\"b\"", {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (TranslationParser, QuotedStringLeavesThePositionAfterItsEnd)
{
    // The pointer is advanced past the closing quote so the caller reads on from there; an escaped
    // quote does not end the string.
    const juce::String line ("\"ab\\\"c\"rest");
    auto p = line.getCharPointer();
    EXPECT_EQ (readQuotedString (p), "ab\"c");
    EXPECT_EQ (juce::String (p), "rest");

    const juce::String open ("\"abc");
    auto q = open.getCharPointer();
    // An unterminated string is read to the end of the text and leaves the pointer empty.
    EXPECT_EQ (readQuotedString (q), "abc");
    EXPECT_TRUE (q.isEmpty());
}

} // namespace kestralum
