#include "ui/StandaloneSettings.h"

#include "presets/GuardedXmlReader.h"
#include "ui/SettingsFileReader.h"
#include "ui/SettingsFileWriter.h"
#include "ui/Translation.h"

#include <utility>

namespace kestralum
{
namespace
{
// The wrapper's own delay between a change and its save.
constexpr int saveDelayMs = 3000;
// The wrapper writes a handful of keys.
constexpr int maxKeys = 256;
// A write that failed (a full disk) is tried again this often.
constexpr int failedWriteRetryMs = 5000;

// The wrapper parses a stored device setup as XML whenever it reads one, and the framework's
// parser looks for a document anywhere in a text: a value with markup in it is kept only when
// it is a plain document within the guarded reader's bounds.
bool isSafeForTheWrapper (const juce::String& value)
{
    return ! value.containsChar ('<') || GuardedXmlReader::isPlainDocument (value);
}
} // namespace

juce::File StandaloneSettings::defaultFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options.getDefaultFile();
}

StandaloneSettings::StandaloneSettings (const juce::File& settingsFile)
    : juce::PropertySet (false), file (settingsFile)
{
    using Outcome = SettingsFileReader::Outcome;
    auto contents = SettingsFileReader::read (file);
    if (contents.outcome == Outcome::inaccessible)
    {
        mayWrite = false; // never written over unread
        cannotSave = true;
        return;
    }

    bool whole = contents.outcome == Outcome::complete || contents.outcome == Outcome::missing;
    for (const auto& [key, value] : contents.values)
    {
        if (getAllProperties().size() < maxKeys && isSafeForTheWrapper (value))
            getAllProperties().set (key, value);
        else
            whole = false;
    }
    stateFileNow = getValue (lastStateFileKey);

    if (! whole)
    {
        keptAside = SettingsFileReader::keepAside (file, contents);
        mayWrite = keptAside != juce::File();
        needsSaving = mayWrite;
        saveIfNeeded();
    }
    // The wrapper writes only when it closes, too late to tell the user, so this is asked now.
    cannotSave = cannotSave || ! mayWrite || ! SettingsFileWriter::isPermitted (file);
}

StandaloneSettings::~StandaloneSettings()
{
    stopTimer();
    saveIfNeeded();
}

bool StandaloneSettings::saveIfNeeded()
{
    stopTimer();
    if (! needsSaving)
        return true;
    if (! mayWrite)
        return false;
    const auto outcome = SettingsFileWriter::write (file, getAllProperties());
    cannotSave = cannotSave || outcome == SettingsFileWriter::Outcome::notPermitted;
    diskFull = outcome == SettingsFileWriter::Outcome::diskFull;
    if (! diskFull)
        diskFullTold = false;
    if (outcome != SettingsFileWriter::Outcome::written)
    {
        // Kept and tried again: the file on disk was left as it was.
        if (outcome != SettingsFileWriter::Outcome::notPermitted)
            startTimer (failedWriteRetryMs);
        return false;
    }
    needsSaving = false;
    return true;
}

juce::String StandaloneSettings::takeNotice()
{
    if (keptAside != juce::File() && ! std::exchange (keptAsideTold, true))
        return trWith ("Your audio device settings file could not be read; it was kept as {file}",
                       { { "file", keptAside.getFullPathName() } });
    if (cannotSave && ! std::exchange (cannotSaveTold, true))
        return trWith ("Your settings cannot be saved: you have no permission to write {file}",
                       { { "file", file.getFullPathName() } });
    if (diskFull && ! std::exchange (diskFullTold, true))
        return trWith ("Your settings cannot be saved because the disk is full: {file}. Your changes are kept and saved once there is room.",
                       { { "file", file.getFullPathName() } });
    return {};
}

void StandaloneSettings::forgetRefusedStateFile()
{
    // The wrapper records a chosen state file before it hands the file over.
    const auto sound = stateFileBefore;
    if (sound.isEmpty())
        removeValue (lastStateFileKey);
    else
        setValue (lastStateFileKey, sound);
    stateFileBefore = sound;
}

void StandaloneSettings::propertyChanged()
{
    if (const auto stateFile = getValue (lastStateFileKey); stateFile != stateFileNow)
    {
        stateFileBefore = stateFileNow;
        stateFileNow = stateFile;
    }

    needsSaving = true;
    startTimer (saveDelayMs);
}

void StandaloneSettings::timerCallback() { saveIfNeeded(); }

} // namespace kestralum
