// Temporary stand-in for the interface settings and translation, so this branch
// builds on its own. Delete this file when the real implementations are merged.
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <juce_core/juce_core.h>

namespace kestralum
{

namespace
{
    // The settings are stored as XML under the same folder name on every platform, and saved three
    // seconds after a change.
    juce::PropertiesFile::Options shimOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "KESTRALUM";
        options.filenameSuffix = ".settings";
        options.folderName = ".config/QUILLFERN/KESTRALUM";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = 3000;
        return options;
    }

    // The index into interfaceLanguages of the current language, and how many times it has
    // changed; it starts at 0, the first entry.
    int shimLanguage = 0;
    int shimLanguageChanges = 0;
} // namespace

const std::array<InterfaceLanguage, 3> interfaceLanguages { { { "en", "English" },
                                                              { "ru", "Russian" },
                                                              { "es", "Spanish" } } };

UiSettings::UiSettings() : file (std::make_unique<juce::PropertiesFile> (shimOptions())) {}

juce::String UiSettings::getLanguage() const { return file->getValue ("language", systemLanguageCode()); }
void UiSettings::setLanguage (const juce::String& code) { file->setValue ("language", code); }
// A stored skin outside 0..3 is clamped, so a value of 7 reads as 3.
int UiSettings::getSkin() const { return juce::jlimit (0, 3, file->getIntValue ("skin", 0)); }
void UiSettings::setSkin (int skin) { file->setValue ("skin", skin); }
bool UiSettings::isPresetPanelVisible() const { return file->getBoolValue ("presetPanel", true); }
void UiSettings::setPresetPanelVisible (bool visible) { file->setValue ("presetPanel", visible); }
juce::String UiSettings::getModuleLayout() const { return file->getValue ("moduleLayout", kDefaultModuleLayout); }
void UiSettings::setModuleLayout (const juce::String& layout) { file->setValue ("moduleLayout", layout); }
bool UiSettings::saveNow() { return file->saveIfNeeded(); }

// The weak pointer leaves ownership to the callers. While any caller holds the object it is handed
// out again, and once all let go the next call builds a new one that reads the file anew. The spin
// lock keeps two threads from each building one.
std::shared_ptr<UiSettings> getUiSettings()
{
    static juce::SpinLock lock;
    static std::weak_ptr<UiSettings> shared;

    const juce::SpinLock::ScopedLockType scope (lock);

    if (auto live = shared.lock())
        return live;

    auto created = std::make_shared<UiSettings>();
    shared = created;
    return created;
}

// Keeps the first two characters of the user's language, lowercased: "EN_us" gives "en".
juce::String systemLanguageCode() { return juce::SystemStats::getUserLanguage().substring (0, 2).toLowerCase(); }

void setInterfaceLanguage (const juce::String& code)
{
    // A code not in the table leaves the index at 0, the first language; a code listed twice would
    // take its last match.
    int index = 0;

    for (int i = 0; i < (int) interfaceLanguages.size(); ++i)
        if (interfaceLanguages[(size_t) i].code == code)
            index = i;

    // Counted only on a real change: setting "es" twice moves the index to 2 and raises the count
    // once.
    if (index != shimLanguage)
    {
        shimLanguage = index;
        ++shimLanguageChanges;
    }
}

juce::String interfaceLanguageCode() { return interfaceLanguages[(size_t) shimLanguage].code; }
int interfaceLanguageIndex() { return shimLanguage; }
int interfaceLanguageChangeCount() { return shimLanguageChanges; }
juce::String tr (const juce::String& text) { return text; }

} // namespace kestralum
