#include "ui/UiSettings.h"

#include "ui/SettingsFileWriter.h"
#include "ui/Translation.h"

#include <cstring>
#include <iterator>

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

juce::StringArray readFavourites (const juce::PropertySet& file)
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

const char* const ownKeys[] = { kLanguageKey, kSkinKey, kPresetPanelKey, kModuleLayoutKey, kRecordFormatKey,
                                kMicrophoneOnKey, kMicrophoneHintKey, kFavouritesKey, kFavouriteNamesKey };
constexpr int numOwnKeys = (int) std::size (ownKeys);

bool isOwnKey (const juce::String& key)
{
    for (const char* own : ownKeys)
        if (key == own)
            return true;
    return false;
}

// Drops what is over a limit: values too long, and keys of other versions past the cap (ours
// always stay). True when anything was dropped.
bool keepWithinLimits (const std::vector<std::pair<juce::String, juce::String>>& read, juce::StringPairArray& kept)
{
    kept.clear();
    int others = 0;
    for (const auto& [key, value] : read)
    {
        if (value.getNumBytesAsUTF8() > (size_t) UiSettings::maxValueBytes)
            continue;
        if (! isOwnKey (key) && ++others > UiSettings::maxKeys - numOwnKeys)
            continue;
        kept.set (key, value);
    }
    return kept.size() != (int) read.size();
}

// A user who cannot save hears it once per process, not at every editor that opens.
std::atomic<bool> cannotSaveTold { false };
std::atomic<bool> diskFullTold { false };

// Tries again this often while another process holds the lock, and after a write that failed.
constexpr int retryIntervalMs = 100;
constexpr int failedWriteRetryMs = 5000;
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
    : path (makeFileOptions().getDefaultFile()),
      processLock (path.withFileExtension (".settings.lock"))
{
    retry.onTick = [this] {
        retry.stopTimer();
        writePending (false);
    };
    // A save replaces the file whole, so reading needs no lock.
    take (SettingsFileReader::read (path));
    if (! pending.empty())
        writePending (false);
}

UiSettings::~UiSettings()
{
    retry.stopTimer();
    if (! pending.empty())
        writePending (true);
}

void UiSettings::take (SettingsFileReader::Contents contents) const
{
    using Outcome = SettingsFileReader::Outcome;
    lastStamp = contents.stamp;

    if (contents.outcome == Outcome::inaccessible)
    {
        // Never written over: it may hold everything the user set. What is in memory stays.
        mayWrite = false;
        cannotSave = true;
        return;
    }

    mayWrite = true;
    juce::StringPairArray kept (false);
    const bool limited = keepWithinLimits (contents.values, kept);
    const bool whole = ! limited && (contents.outcome == Outcome::complete || contents.outcome == Outcome::missing);
    values.getAllProperties().clear();

    if (whole)
        values.getAllProperties() = kept;
    else
    {
        const auto aside = SettingsFileReader::keepAside (path, contents);
        if (aside == juce::File())
        {
            values.getAllProperties() = kept;
            // It could not be moved aside, so it must not be replaced either; one that another
            // program has put in its place meanwhile is read at the next look.
            if (SettingsFileStamp::of (path) == contents.stamp)
            {
                mayWrite = false;
                cannotSave = true;
            }
        }
        else
        {
            keptAside = aside;
            lastStamp = {}; // gone; a file another process writes there now is read at the next look
            // What could be read is written back in its place, under any change made here.
            std::vector<Edit> carried;
            for (int i = 0; i < kept.size(); ++i)
                carried.push_back ({ Edit::Kind::set, kept.getAllKeys()[i], kept.getAllValues()[i] });
            pending.insert (pending.begin(), carried.begin(), carried.end());
        }
    }

    favourites = readFavourites (values);
    for (const auto& edit : pending)
        apply (edit);
    ++changeCount;
}

void UiSettings::apply (const Edit& edit) const
{
    switch (edit.kind)
    {
        case Edit::Kind::set:
        case Edit::Kind::remove:
            if (edit.kind == Edit::Kind::set)
                values.setValue (edit.key, edit.value);
            else
                values.removeValue (edit.key);
            if (edit.key == kFavouriteNamesKey || edit.key == kFavouritesKey)
                favourites = readFavourites (values);
            return;
        case Edit::Kind::addFavourite:
            if (! favourites.contains (edit.key, false) && favourites.size() < maxFavourites && edit.key.trim().isNotEmpty())
                favourites.add (edit.key);
            break;
        case Edit::Kind::removeFavourite:
            favourites.removeString (edit.key, false); // every copy, should the file hold one twice
            break;
    }
    values.setValue (kFavouriteNamesKey, encodeFavourites (favourites));
    values.removeValue (kFavouritesKey);
}

void UiSettings::reload() const
{
    take (SettingsFileReader::read (path));
    if (! pending.empty() && mayWrite && ! retry.isTimerRunning())
        retry.startTimer (1);
}

void UiSettings::refresh() const
{
    if (SettingsFileStamp::of (path) != lastStamp)
        reload();
}

void UiSettings::change (Edit edit)
{
    refresh();
    apply (edit);
    pending.push_back (std::move (edit));
    ++changeCount;
    writePending (false);
}

bool UiSettings::writePending (bool waitForLock)
{
    if (pending.empty())
        return true;
    if (! mayWrite)
    {
        // Tried again once the file can be read: then it is merged, never replaced unread.
        refresh();
        if (! mayWrite)
            return false;
    }

    // Only the holder of the lock writes: a process that wrote without it could put its picture
    // over a change the holder makes meanwhile. The message thread never waits for another
    // process: the lock is tried once, and the changes wait here until it is free. Only when
    // the object goes does it wait, for a while, as nothing would write the changes later.
    auto attempt = processLock.tryEnter();
    if (attempt == SettingsFileLock::Attempt::busy && waitForLock)
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) lockPatienceAtCloseMs;
             attempt == SettingsFileLock::Attempt::busy && juce::Time::getMillisecondCounter() < until;)
        {
            juce::Thread::sleep (retryIntervalMs / 10);
            attempt = processLock.tryEnter();
        }
    const bool locked = attempt == SettingsFileLock::Attempt::held;
    if (attempt == SettingsFileLock::Attempt::busy)
    {
        if (! waitForLock && ! retry.isTimerRunning())
            retry.startTimer (retryIntervalMs);
        return false;
    }

    refresh();
    bool written = false;
    if (mayWrite && ! pending.empty())
    {
        SettingsFileStamp stamp;
        const auto outcome = SettingsFileWriter::write (path, values.getAllProperties(), &stamp);
        written = outcome == SettingsFileWriter::Outcome::written;
        if (written)
        {
            pending.clear();
            lastStamp = stamp;
            diskFull = false;
        }
        else
        {
            if (outcome == SettingsFileWriter::Outcome::notPermitted)
                cannotSave = true;
            else if (outcome == SettingsFileWriter::Outcome::diskFull)
                diskFull = true;
            // Kept, and tried again later: what is on disk was left as it was.
            if (! waitForLock)
                retry.startTimer (failedWriteRetryMs);
        }
    }
    if (locked)
        processLock.exit();
    return written;
}

juce::String UiSettings::takeNotice()
{
    if (keptAside != juce::File())
    {
        const auto notice = trWith ("Your settings file could not be read; it was kept as {file}",
                                    { { "file", keptAside.getFullPathName() } });
        keptAside = juce::File();
        return notice;
    }
    if (cannotSave && ! cannotSaveTold.exchange (true))
        return trWith ("Your settings cannot be saved: you have no permission to write {file}",
                       { { "file", path.getFullPathName() } });
    if (! diskFull)
        diskFullTold = false; // said again should the disk fill up once more
    else if (! diskFullTold.exchange (true))
        return trWith ("Your settings cannot be saved because the disk is full: {file}. Your changes are kept and saved once there is room.",
                       { { "file", path.getFullPathName() } });
    return {};
}

juce::File UiSettings::getFile() const { return path; }

juce::String UiSettings::getLanguage() const
{
    // The system is asked only when needed: reading its locale is not free.
    refresh();
    return values.containsKey (kLanguageKey) ? values.getValue (kLanguageKey) : systemLanguageCode();
}

void UiSettings::setLanguage (const juce::String& code)
{
    if (code.isEmpty())
        change ({ Edit::Kind::remove, kLanguageKey, {} });
    else
        change ({ Edit::Kind::set, kLanguageKey, code });
}

int UiSettings::getSkin() const
{
    refresh();
    return juce::jlimit (0, 3, values.getIntValue (kSkinKey, 0));
}

void UiSettings::setSkin (int skin)
{
    change ({ Edit::Kind::set, kSkinKey, juce::String (skin) });
}

bool UiSettings::isPresetPanelVisible() const
{
    refresh();
    return values.getBoolValue (kPresetPanelKey, true);
}

void UiSettings::setPresetPanelVisible (bool visible)
{
    change ({ Edit::Kind::set, kPresetPanelKey, visible ? "1" : "0" });
}

juce::String UiSettings::getModuleLayout() const
{
    refresh();
    return values.getValue (kModuleLayoutKey, kDefaultModuleLayout);
}

void UiSettings::setModuleLayout (const juce::String& layout)
{
    change ({ Edit::Kind::set, kModuleLayoutKey, layout });
}

int UiSettings::getRecordFormat() const
{
    refresh();
    return values.getIntValue (kRecordFormatKey, 0);
}

void UiSettings::setRecordFormat (int format)
{
    change ({ Edit::Kind::set, kRecordFormatKey, juce::String (format) });
}

bool UiSettings::isMicrophoneOn() const
{
    refresh();
    return values.getBoolValue (kMicrophoneOnKey, true);
}

void UiSettings::setMicrophoneOn (bool on)
{
    change ({ Edit::Kind::set, kMicrophoneOnKey, on ? "1" : "0" });
}

bool UiSettings::takeMicrophoneHint()
{
    refresh();
    if (values.getBoolValue (kMicrophoneHintKey, false))
        return false;
    change ({ Edit::Kind::set, kMicrophoneHintKey, "1" });
    return true;
}

void UiSettings::toggleFavourite (const juce::String& presetName)
{
    // Toggled in the list as the file holds it now; written as the state this name ends in,
    // so another process's favourites stay.
    refresh();
    change ({ favourites.contains (presetName, false) ? Edit::Kind::removeFavourite : Edit::Kind::addFavourite, presetName, {} });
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

bool UiSettings::saveNow() { return writePending (true); }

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
