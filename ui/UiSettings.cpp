#include "ui/UiSettings.h"

#include "ui/SettingsFileGuard.h"
#include "ui/Translation.h"

#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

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
// Earlier versions kept the favourites here, one name a line; read while the new key is absent.
const char* const kFavouritesKey = "favourites";
const char* const kFavouriteNamesKey = "favouriteNames";

// Characters the framework writes into an attribute as they are; every other byte is escaped
// here, so the stored list holds no references and reads back in one pass, and any name, line
// breaks and all, comes back whole.
bool isStoredAsItIs (juce::uint8 c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c != 0 && std::strchr (" .;:-()_+=?!$#@[]/*~{}'\\", (char) c) != nullptr);
}

const char favouriteSeparator = '|';

juce::String encodeFavourites (const juce::StringArray& names)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::MemoryOutputStream out;
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            out.writeByte (favouriteSeparator);
        for (auto* c = reinterpret_cast<const juce::uint8*> (names[i].toRawUTF8()); *c != 0; ++c)
        {
            if (isStoredAsItIs (*c))
                out.writeByte ((char) *c);
            else
            {
                out.writeByte ('%');
                out.writeByte (hex[*c >> 4]);
                out.writeByte (hex[*c & 15]);
            }
        }
    }
    return out.toUTF8();
}

juce::StringArray decodeFavourites (const juce::String& stored)
{
    const auto hexValue = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) c); };

    juce::StringArray names;
    if (stored.isEmpty())
        return names;

    juce::MemoryOutputStream name;
    for (const char* c = stored.toRawUTF8();; ++c)
    {
        if (*c == 0 || *c == favouriteSeparator)
        {
            names.add (juce::String::fromUTF8 (static_cast<const char*> (name.getData()), (int) name.getDataSize()));
            name.reset();
            if (*c == 0)
                break;
        }
        else if (*c == '%' && hexValue (c[1]) >= 0 && hexValue (c[2]) >= 0)
        {
            name.writeByte ((char) (hexValue (c[1]) * 16 + hexValue (c[2])));
            c += 2;
        }
        else
            name.writeByte (*c);
    }
    return names;
}

juce::StringArray readFavourites (const juce::PropertiesFile& file)
{
    const auto stored = file.containsKey (kFavouriteNamesKey)
                            ? decodeFavourites (file.getValue (kFavouriteNamesKey))
                            : juce::StringArray::fromTokens (file.getValue (kFavouritesKey), "\n", {});

    juce::StringArray names;
    for (const auto& name : stored)
    {
        if (names.size() >= UiSettings::maxFavourites)
            break;
        if (name.trim().isNotEmpty())
            names.add (name);
    }
    return names;
}

// Waits a while for another process to finish its write; works on without the lock
// rather than lose the user's choice when the lock cannot be had at all.
constexpr int lockTimeoutMs = 2000;

// A settings file that is damaged goes aside and the defaults start; one that cannot be moved
// aside is never read, and the settings live in memory only.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    if (SettingsFileGuard::setAsideIfDamaged (options.getDefaultFile()))
        return std::make_unique<juce::PropertiesFile> (options);
    return std::make_unique<juce::PropertiesFile> (juce::File(), options);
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
    : processLock (makeFileOptions().getDefaultFile().withFileExtension (".settings.lock"))
{
    const SettingsFileLock::ScopedHold hold (processLock, lockTimeoutMs);
    file = openSettingsFile (makeFileOptions());
    favourites = readFavourites (*file);
    lastStamp = readStamp();
}

UiSettings::FileStamp UiSettings::readStamp() const
{
    FileStamp stamp;
    const auto path = file->getFile();
   #if JUCE_WINDOWS
    if (path.existsAsFile())
    {
        stamp.size = path.getSize();
        stamp.modified = path.getLastModificationTime().toMilliseconds();
    }
   #else
    // Every save replaces the file, so its inode changes even within one clock tick.
    struct stat info {};
    if (::stat (path.getFullPathName().toRawUTF8(), &info) == 0)
    {
        stamp.size = (juce::int64) info.st_size;
        stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000LL + (juce::int64) info.st_mtim.tv_nsec;
        stamp.identity = (juce::int64) info.st_ino;
    }
   #endif
    return stamp;
}

void UiSettings::reloadLocked() const
{
    // Keys another process removed must go too; nothing read here is ours to write back.
    file->getAllProperties().clear();
    if (SettingsFileGuard::setAsideIfDamaged (file->getFile()))
        file->reload();
    file->setNeedsToBeSaved (false);
    favourites = readFavourites (*file);
    lastStamp = readStamp();
    ++changeCount;
}

void UiSettings::refresh() const
{
    if (readStamp() == lastStamp)
        return;

    const SettingsFileLock::ScopedHold hold (processLock, lockTimeoutMs);
    reloadLocked();
}

void UiSettings::change (const std::function<void (juce::PropertiesFile&)>& edit)
{
    const SettingsFileLock::ScopedHold hold (processLock, lockTimeoutMs);

    if (! (readStamp() == lastStamp))
        reloadLocked();

    edit (*file);
    file->save();
    lastStamp = readStamp();
    ++changeCount;
}

juce::File UiSettings::getFile() const { return file->getFile(); }

juce::String UiSettings::getLanguage() const
{
    // The system is asked only when needed: reading its locale is not free.
    refresh();
    return file->containsKey (kLanguageKey) ? file->getValue (kLanguageKey) : systemLanguageCode();
}

void UiSettings::setLanguage (const juce::String& code)
{
    change ([&code] (juce::PropertiesFile& f) {
        if (code.isEmpty())
            f.removeValue (kLanguageKey);
        else
            f.setValue (kLanguageKey, code);
    });
}

int UiSettings::getSkin() const
{
    refresh();
    return juce::jlimit (0, 3, file->getIntValue (kSkinKey, 0));
}

void UiSettings::setSkin (int skin)
{
    change ([skin] (juce::PropertiesFile& f) { f.setValue (kSkinKey, skin); });
}

bool UiSettings::isPresetPanelVisible() const
{
    refresh();
    return file->getBoolValue (kPresetPanelKey, true);
}

void UiSettings::setPresetPanelVisible (bool visible)
{
    change ([visible] (juce::PropertiesFile& f) { f.setValue (kPresetPanelKey, visible); });
}

juce::String UiSettings::getModuleLayout() const
{
    refresh();
    return file->getValue (kModuleLayoutKey, kDefaultModuleLayout);
}

void UiSettings::setModuleLayout (const juce::String& layout)
{
    change ([&layout] (juce::PropertiesFile& f) { f.setValue (kModuleLayoutKey, layout); });
}

int UiSettings::getRecordFormat() const
{
    refresh();
    return file->getIntValue (kRecordFormatKey, 0);
}

void UiSettings::setRecordFormat (int format)
{
    change ([format] (juce::PropertiesFile& f) { f.setValue (kRecordFormatKey, format); });
}

bool UiSettings::isMicrophoneOn() const
{
    refresh();
    return file->getBoolValue (kMicrophoneOnKey, true);
}

void UiSettings::setMicrophoneOn (bool on)
{
    change ([on] (juce::PropertiesFile& f) { f.setValue (kMicrophoneOnKey, on); });
}

bool UiSettings::takeMicrophoneHint()
{
    bool take = false;
    change ([&take] (juce::PropertiesFile& f) {
        take = ! f.getBoolValue (kMicrophoneHintKey, false);
        if (take)
            f.setValue (kMicrophoneHintKey, true);
    });
    return take;
}

void UiSettings::toggleFavourite (const juce::String& presetName)
{
    // Toggled in the list as the file holds it now, so another process's favourites stay.
    change ([this, &presetName] (juce::PropertiesFile& f) {
        if (favourites.contains (presetName, false))
            favourites.removeString (presetName, false); // every copy, should the file hold one twice
        else if (favourites.size() < maxFavourites && presetName.trim().isNotEmpty())
            favourites.add (presetName);

        f.setValue (kFavouriteNamesKey, encodeFavourites (favourites));
        f.removeValue (kFavouritesKey);
    });
}

const juce::StringArray& UiSettings::getFavourites() const
{
    refresh();
    return favourites;
}

bool UiSettings::isFavourite (const juce::String& presetName) const
{
    refresh();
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
