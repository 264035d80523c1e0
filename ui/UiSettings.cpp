#include "ui/UiSettings.h"

#include "ui/Translation.h"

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

// Waits a while for another process to finish its write; works on without the lock
// rather than lose the user's choice when the lock cannot be had at all.
constexpr int lockTimeoutMs = 2000;

struct ProcessLockGuard
{
    explicit ProcessLockGuard (juce::InterProcessLock& l) : lock (l), locked (l.enter (lockTimeoutMs)) {}
    ~ProcessLockGuard()
    {
        if (locked)
            lock.exit();
    }

    juce::InterProcessLock& lock;
    const bool locked;
};

juce::String processLockName()
{
    return "KESTRALUM-settings-" + juce::File::createLegalFileName (juce::SystemStats::getLogonName());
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
    : processLock (processLockName())
{
    const ProcessLockGuard guard (processLock);
    file = std::make_unique<juce::PropertiesFile> (makeFileOptions());
    favourites = splitFavourites (file->getValue (kFavouritesKey, {}));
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
    file->reload();
    file->setNeedsToBeSaved (false);
    favourites = splitFavourites (file->getValue (kFavouritesKey, {}));
    lastStamp = readStamp();
    ++changeCount;
}

void UiSettings::refresh() const
{
    if (readStamp() == lastStamp)
        return;

    const ProcessLockGuard guard (processLock);
    reloadLocked();
}

void UiSettings::change (const std::function<void (juce::PropertiesFile&)>& edit)
{
    const ProcessLockGuard guard (processLock);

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
        else
            favourites.add (presetName);

        f.setValue (kFavouritesKey, favourites.joinIntoString ("\n"));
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
