#include "ui/UiSettings.h"

#include "ui/Translation.h"

namespace kestralum
{
namespace
{
const char* const kLanguageKey = "language";
const char* const kSkinKey = "skin";
const char* const kPresetPanelKey = "presetPanel";
const char* const kModuleLayoutKey = "moduleLayout";
const char* const kRecordFormatKey = "recordFormat";
const char* const kMicrophoneOnKey = "microphoneOn";
const char* const kMicrophoneHintKey = "microphoneHintShown";
const char* const kFavouritesKey = "favourites";

juce::StringArray splitFavourites (const juce::String& joined)
{
    juce::StringArray names;
    names.addTokens (joined, "\n", {});

    for (int i = names.size(); --i >= 0;)
        if (names[i].trim().isEmpty())
            names.remove (i);

    return names;
}
} // namespace

juce::PropertiesFile::Options UiSettings::makeFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "KESTRALUM";
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // The framework would put the folder straight into the home folder; keep it
    // beside the user presets under ~/.config instead.
    options.folderName = ".config/QUILLFERN/KESTRALUM";
   #else
    options.folderName = "QUILLFERN/KESTRALUM";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

UiSettings::UiSettings()
    : file (std::make_unique<juce::PropertiesFile> (makeFileOptions()))
{
    favourites = splitFavourites (file->getValue (kFavouritesKey, {}));
}

juce::File UiSettings::getFile() const { return file->getFile(); }

juce::String UiSettings::getLanguage() const
{
    // The system is asked only when needed: reading its locale is not free.
    return file->containsKey (kLanguageKey) ? file->getValue (kLanguageKey) : systemLanguageCode();
}

void UiSettings::setLanguage (const juce::String& code)
{
    if (code.isEmpty())
        file->removeValue (kLanguageKey);
    else
        file->setValue (kLanguageKey, code);
}

int UiSettings::getSkin() const
{
    return juce::jlimit (0, 3, file->getIntValue (kSkinKey, 0));
}

void UiSettings::setSkin (int skin) { file->setValue (kSkinKey, skin); }

bool UiSettings::isPresetPanelVisible() const { return file->getBoolValue (kPresetPanelKey, true); }

void UiSettings::setPresetPanelVisible (bool visible) { file->setValue (kPresetPanelKey, visible); }

juce::String UiSettings::getModuleLayout() const
{
    return file->getValue (kModuleLayoutKey, kDefaultModuleLayout);
}

void UiSettings::setModuleLayout (const juce::String& layout) { file->setValue (kModuleLayoutKey, layout); }

int UiSettings::getRecordFormat() const { return file->getIntValue (kRecordFormatKey, 0); }

void UiSettings::setRecordFormat (int format) { file->setValue (kRecordFormatKey, format); }

bool UiSettings::isMicrophoneOn() const { return file->getBoolValue (kMicrophoneOnKey, true); }

void UiSettings::setMicrophoneOn (bool on) { file->setValue (kMicrophoneOnKey, on); }

bool UiSettings::takeMicrophoneHint()
{
    if (file->getBoolValue (kMicrophoneHintKey, false))
        return false;

    file->setValue (kMicrophoneHintKey, true);
    return true;
}

void UiSettings::toggleFavourite (const juce::String& presetName)
{
    if (favourites.contains (presetName, false))
        favourites.removeString (presetName, false); // every copy, should the file hold one twice
    else
        favourites.add (presetName);

    file->setValue (kFavouritesKey, favourites.joinIntoString ("\n"));
}

bool UiSettings::isFavourite (const juce::String& presetName) const
{
    return favourites.contains (presetName, false);
}

bool UiSettings::saveNow() { return file->saveIfNeeded(); }

std::shared_ptr<UiSettings> getUiSettings()
{
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<UiSettings> settings;
    };

    static Holder holder;

    const juce::SpinLock::ScopedLockType lock (holder.lock);

    if (auto live = holder.settings.lock())
        return live;

    auto created = std::make_shared<UiSettings>();
    holder.settings = created;
    return created;
}

} // namespace kestralum
