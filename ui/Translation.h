#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <initializer_list>
#include <map>
#include <utility>

namespace kestralum
{
struct InterfaceLanguage
{
    juce::String code;
    juce::String nativeName;
};

/** The interface languages, in menu order; entry 0 (English) is the fallback. */
extern const std::array<InterfaceLanguage, 3> interfaceLanguages;

/** The system's language as a two-letter code ("en" when it gives none). */
juce::String systemLanguageCode();

/** Turns what the system reports as its language (a code such as "ru" or
    "es-ES", or a name such as "Russian" or "European Spanish") into a
    two-letter code; unknown names give "en". */
juce::String languageCodeFromSystemLanguage (const juce::String& systemLanguage);

/** Makes the language with exactly this code current (any other code gives
    English) and counts the change, so open editors know to rebuild. */
void setInterfaceLanguage (const juce::String& code);
juce::String interfaceLanguageCode();
int interfaceLanguageIndex();
int interfaceLanguageChangeCount();

/** The current language's text for an English interface text, or the text
    itself when there is none. */
juce::String tr (const juce::String& text);

/** tr(text), then every "{name}" of each pair, in order, becomes its value. */
juce::String trWith (const juce::String& text,
                     std::initializer_list<std::pair<juce::String, juce::String>> placeholders);

/** A counted text: "{n}" becomes the count. English picks `one` for 1 and `other`
    otherwise; a translation of `other` may hold the language's plural forms
    separated by "|" (Russian: 1, 2-4, 5-20 as in 21, 22, 25; Spanish: 1, other). */
juce::String trCount (int count, const juce::String& one, const juce::String& other);

/** The whole user guide of the current language. */
juce::String userGuideText();

/** The three tables from English text to translation: English (empty), Russian,
    Spanish. Built on first use. */
const std::array<std::map<juce::String, juce::String>, 3>& translationTables();

/** The English keys of the translation texts, in file order. */
juce::StringArray translationKeys();

/** A text compiled into the program by its file name ("ru.txt",
    "manual_en.txt"); empty when there is none. */
juce::String embeddedText (const juce::String& fileName);

} // namespace kestralum
