/*
 * Checks the interface's texts against the translation catalogue, mostly by scanning the sources
 * under the editor and ui folders with regular expressions. Every literal passed to tr or trWith
 * must be a key, and literals sent straight to the screen may only be fixed names. One test builds
 * an editor and checks the tooltips, titles and labels it actually shows. Two tests cover plural
 * forms: the counted captions, and the trCount keys in the tables. sourceRoot and keySet are
 * shared by the scanning tests, and the tests that change the interface language set it back to
 * English.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/EditorFixture.h"
#include "editor/StandaloneHelpers.h"
#include "ui/ChoiceControl.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"
#include "ui/VocoderBandsDisplay.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <tuple>
#include <vector>

namespace kestralum
{
namespace
{

using namespace kestralum::testing;

// The source tree: the first folder above the test program that holds the editor's sources.
juce::File sourceRoot()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    while (! folder.isRoot())
    {
        if (folder.getChildFile ("editor/KestralumAudioProcessorEditor.h").existsAsFile())
            return folder;

        folder = folder.getParentDirectory();
    }

    // An empty File is not a directory, so each scanning test's ASSERT_TRUE stops it when no
    // source tree is found above the executable.
    return {};
}

// The keys go into a set so each lookup is a count of 0 or 1 and duplicate keys collapse.
std::set<juce::String> keySet()
{
    std::set<juce::String> keys;

    for (const auto& key : translationKeys())
        keys.insert (key);

    return keys;
}

TEST (InterfaceTexts, EveryLiteralPassedToTrIsATranslationKey)
{
    const auto root = sourceRoot();
    ASSERT_TRUE (root.isDirectory());
    const auto keys = keySet();
    // Stops with a single failure if the key list looks far too short, instead of reporting every
    // literal in the sources.
    ASSERT_GT (keys.size(), 100u);

    // A call's text may be split into adjacent literals over several lines.
    const std::regex call (R"re(\btr(?:With)?\s*\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    // Captures the inside of each quoted piece, escapes kept. For tr ("Load " "preset"), the outer
    // match yields both literals and the pieces join to "Load preset".
    const std::regex piece (R"re("((?:[^"\\]|\\.)*)")re");
    int literals = 0;


    for (const auto* folder : { "editor", "ui" })
    {
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.cpp;*.h"))
        {
            const auto text = file.loadFileAsString().toStdString();

            for (auto it = std::sregex_iterator (text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
            {
                const auto pieces = (*it)[1].str();
                std::string joined;

                for (auto p = std::sregex_iterator (pieces.begin(), pieces.end(), piece); p != std::sregex_iterator(); ++p)
                    joined += (*p)[1].str();

                // Only escaped quotes are turned back into quotes; any other escape sequence is
                // compared to the keys exactly as written in the source.
                const auto literal = juce::String::fromUTF8 (joined.c_str()).replace ("\\\"", "\"");
                ++literals;
                EXPECT_TRUE (keys.count (literal) == 1) << file.getFileName() << ": \"" << literal << "\"";
            }
        }
    }

    // Keeps the test from passing without checking anything if the pattern stops matching the
    // sources.
    EXPECT_GT (literals, 20);
}

// Texts handed straight to the screen without tr: only names that stay English in every
// language may be; anything else is a text the user reads untranslated.
TEST (InterfaceTexts, ScreenTextsGoThroughTr)
{
    const auto root = sourceRoot();
    ASSERT_TRUE (root.isDirectory());

    const std::set<juce::String> names { "KESTRALUM", "KESTRALUM 1.1.0", "REC ", "C", "IN", "OUT",
                                         "CREATIVE TUNING & VOCODER", "OK" };
    // Group 1 is the function and group 2 is the first string literal. It may be the first
    // argument or follow one argument with no comma or parentheses, and it may be wrapped in
    // juce::String (. For addItem ("OK", 1) it captures "OK".
    const std::regex call (R"re(\b(drawText|drawFittedText|setButtonText|setText|showMessage|showStyledMessageBox|addItem|addSectionHeader|addSubMenu|addButton|setTooltip|trWith)\s*\(\s*(?:[^,()]*,\s*)?(?:juce::String\s*\(\s*)?"((?:[^"\\]|\\.)*)")re");
    // Catches literals assigned directly to the message or status text rather than passed to a
    // call.
    const std::regex assigned (R"re(\b(messageText|statusText)\s*=\s*"((?:[^"\\]|\\.)*)")re");
    int screenCalls = 0;

    for (const auto* folder : { "editor", "ui" })
    {
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.cpp"))
        {
            const auto text = file.loadFileAsString().toStdString();

            for (const auto* pattern : { &call, &assigned })
            {
                for (auto it = std::sregex_iterator (text.begin(), text.end(), *pattern); it != std::sregex_iterator(); ++it)
                {
                    const auto function = juce::String ((*it)[1].str());
                    const auto literal = juce::String::fromUTF8 ((*it)[2].str().c_str());
                    ++screenCalls;
                    // trWith literals are already checked as keys by the previous test, and an
                    // empty literal shows nothing, so neither needs to be a fixed name.
                    if (function == "trWith" || literal.isEmpty())
                        continue;
                    EXPECT_TRUE (names.count (literal) == 1)
                        << file.getFileName() << ": \"" << literal << "\" reaches the screen without tr";
                }
            }
        }
    }

    // Guards against a vacuous pass when neither pattern matches anything.
    EXPECT_GT (screenCalls, 5);
}

TEST (InterfaceTexts, EveryCatalogueTextHasATranslation)
{
    // Language and layout are fixed before the editor is built, so the texts it shows do not
    // depend on settings left over from earlier runs.
    auto settings = getUiSettings();
    settings->setLanguage ("en");
    settings->setModuleLayout ("mapper:1");
    auto processor = makeEditorProcessor (false);
    KestralumAudioProcessorEditor editor (*processor);
    tickEditor (editor);
    const auto keys = keySet();

    // Names stay English in every language, like knob captions.
    const std::set<juce::String> names { "A", "B", "LFO 1", "LFO 2", "C", "C#", "D", "D#", "E", "F",
                                         "F#", "G", "G#", "A#" };
    // Empty texts and fixed names are allowed; anything else the user can read must be a
    // translation key.
    const auto expectKey = [&] (const juce::String& text, const juce::String& where)
    {
        if (text.isNotEmpty() && names.count (text) == 0)
        {
            EXPECT_TRUE (keys.count (text) == 1) << where << ": \"" << text << "\"";
        }
    };

    // Each control kind keeps its tooltip on a different part; a toggle also shows button text,
    // which is checked too.
    for (const auto& [key, control] : editor.getControlCatalogue().getControlsByKey())
    {
        if (auto* rotary = dynamic_cast<RotaryControl*> (control))
            expectKey (rotary->getKnob().getTooltip(), key);
        else if (auto* choice = dynamic_cast<ChoiceControl*> (control))
            expectKey (choice->getBox().getTooltip(), key);
        else if (auto* toggle = dynamic_cast<ToggleControl*> (control))
        {
            expectKey (toggle->getTooltip(), key);
            expectKey (toggle->getButtonText(), key);
        }
    }

    // The canvas and each module card's content are section hosts, and all of their section titles
    // and labels are checked.
    std::vector<const SectionHost*> hosts { &editor.getCanvas() };

    for (auto* card : editor.getModuleRack()->getCards())
    {
        hosts.push_back (&card->content);
        // Titles are checked in upper case, the form in which they are looked up as keys.
        expectKey (card->title.toUpperCase(), card->key);
    }

    for (const auto* host : hosts)
    {
        for (const auto& section : host->sections)
            expectKey (section.title.toUpperCase(), "section");

        for (const auto& label : host->labels)
            expectKey (label.text, "label");
    }
}

// A number and the word it counts take the language's plural form of that number: Russian
// has three (1, 21; 2-4, 22; 5-20, 25), Spanish and English two.
TEST (InterfaceTexts, CountedWordsTakeThePluralFormOfTheirNumber)
{
    DisplayState state;
    VocoderBandsDisplay bands (state);
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    const std::vector<std::tuple<const char*, int, const char*>> bandCaptions {
        { "ru", 1, "1 ПОЛОСА" },   { "ru", 4, "4 ПОЛОСЫ" },   { "ru", 5, "5 ПОЛОС" },   { "ru", 11, "11 ПОЛОС" },
        { "ru", 16, "16 ПОЛОС" },  { "ru", 21, "21 ПОЛОСА" }, { "ru", 22, "22 ПОЛОСЫ" }, { "ru", 32, "32 ПОЛОСЫ" },
        { "es", 1, "1 BANDA" },    { "es", 22, "22 BANDAS" }, { "en", 1, "1 BAND" },     { "en", 22, "22 BANDS" },
    };
    for (const auto& [language, count, caption] : bandCaptions)
    {
        setInterfaceLanguage (language);
        state.numBands = count;
        // The display builds its caption from the state only when ticked, so the new count and
        // language take effect here.
        bands.tick();
        EXPECT_EQ (bands.getCaption(), utf8 (caption)) << language << " " << count;
    }

    const std::vector<std::tuple<const char*, int, const char*>> bufferSizes {
        { "ru", 1, "1 сэмпл" },       { "ru", 64, "64 сэмпла" },    { "ru", 128, "128 сэмплов" },
        { "ru", 512, "512 сэмплов" }, { "ru", 1024, "1024 сэмпла" }, { "ru", 2048, "2048 сэмплов" },
        { "ru", 4096, "4096 сэмплов" }, { "es", 1, "1 muestra" },   { "es", 512, "512 muestras" },
        { "en", 1, "1 sample" },      { "en", 512, "512 samples" },
    };
    for (const auto& [language, size, text] : bufferSizes)
    {
        setInterfaceLanguage (language);
        // The sample rate is shown in kHz with one decimal: 48000.0 gives "48.0 kHz", followed by
        // the counted buffer size.
        EXPECT_EQ (formatDeviceStatus ("Speakers", 48000.0, size), "Speakers  -  48.0 kHz  -  " + utf8 (text))
            << language << " " << size;
    }

    // Resets the language so that tests running after this one see English texts.
    setInterfaceLanguage ("en");
}

// Every counted word goes through the plural rule: no number is glued to a translated word,
// and each counted text has all the plural forms of each language (or one that never changes).
TEST (InterfaceTexts, EveryCountedWordHasThePluralFormsOfEachLanguage)
{
    const auto root = sourceRoot();
    ASSERT_TRUE (root.isDirectory());

    // Matches a string-converted value joined by a space to a tr call, such as String (numBands) +
    // " " + tr ("BANDS"), where the word cannot agree with the number.
    const std::regex glued (R"re(String\s*\(\s*[A-Za-z_][\w.>-]*\s*\)\s*\+\s*" "\s*\+\s*tr\s*\()re");
    // Captures the two literal arguments of trCount after its first argument; the second one is
    // looked up as the key.
    const std::regex counted (R"re(\btrCount\s*\([^,;]*,\s*"((?:[^"\\]|\\.)*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\))re");
    const auto& tables = translationTables();
    int countedTexts = 0;

    for (const auto* folder : { "editor", "ui" })
    {
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.cpp"))
        {
            const auto text = file.loadFileAsString().toStdString();

            for (auto it = std::sregex_iterator (text.begin(), text.end(), glued); it != std::sregex_iterator(); ++it)
                ADD_FAILURE() << file.getFileName() << ": a number glued to a translated word: " << it->str();

            for (auto it = std::sregex_iterator (text.begin(), text.end(), counted); it != std::sregex_iterator(); ++it)
            {
                ++countedTexts;
                const auto key = juce::String::fromUTF8 ((*it)[2].str().c_str());

                // Table 1 must hold three forms and table 2 two, or a single form that never
                // changes; other tables are not checked here.
                for (const auto& [language, forms] : { std::pair<size_t, int> { 1, 3 }, std::pair<size_t, int> { 2, 2 } })
                {
                    const auto found = tables[language].find (key);
                    ASSERT_NE (found, tables[language].end()) << file.getFileName() << ": \"" << key << "\"";
                    juce::StringArray translated;
                    // The forms are separated by '|', and each must contain {n} so the translation
                    // itself places the number.
                    translated.addTokens (found->second, "|", {});
                    EXPECT_TRUE (translated.size() == forms || translated.size() == 1)
                        << key << " in language " << language << ": " << found->second;
                    for (const auto& form : translated)
                        EXPECT_TRUE (form.contains ("{n}")) << key << ": " << form;
                }
            }
        }
    }

    // Fails if fewer counted texts are found than the sources are expected to hold, which catches
    // a pattern that no longer matches.
    EXPECT_GE (countedTexts, 4);
}

} // namespace
} // namespace kestralum
