#include "presets/PresetManager.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetFileReader.h"
#include "presets/PresetName.h"
#include "engine/TreeValuesWithoutUndo.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

namespace kestralum
{

const juce::String stateTagName { "KESTRALUM" };
const juce::String presetFileExtension { ".klpreset" };

std::unique_ptr<juce::XmlElement> createStateElement() { return std::make_unique<juce::XmlElement> (stateTagName); }

namespace
{
// The C library's integer reading: leading blanks and a sign, digits up to the first other character.
int readCInteger (const juce::String& text) { return (int) std::strtol (text.toRawUTF8(), nullptr, 10); }

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Only a text that is a decimal number as a whole counts: reading the leading number would take
// "", "abc" and "0x7fffffff" for 0 and apply it. NaN for anything else, which leaves the default.
double readNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto c = trimmed.getCharPointer();
    if (*c == '+' || *c == '-')
        ++c;
    int digits = 0;
    for (; isDigit (*c); ++c)
        ++digits;
    if (*c == '.')
        for (++c; isDigit (*c); ++c)
            ++digits;
    if (digits > 0 && (*c == 'e' || *c == 'E'))
    {
        ++c;
        if (*c == '+' || *c == '-')
            ++c;
        if (! isDigit (*c))
            return std::numeric_limits<double>::quiet_NaN();
        while (isDigit (*c))
            ++c;
    }
    if (digits == 0 || ! c.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    return trimmed.getDoubleValue(); // the framework's reading, so good files give what they always gave
}

std::vector<PresetValue> readParamChildren (const juce::XmlElement& root)
{
    std::vector<PresetValue> values;
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        const double value = child->hasAttribute ("value") ? readNumber (child->getStringAttribute ("value"))
                                                           : std::numeric_limits<double>::quiet_NaN();
        if (id.isNotEmpty() && std::isfinite (value))
            values.push_back ({ id, (float) value });
    }
    return values;
}

// A file name ends at 255 bytes, and a save first writes a temporary name some 20 bytes longer
// than the file's. A name long in bytes (64 emoji take 256) keeps all of itself inside the
// file; only its file name is cut, at a whole character.
constexpr size_t maxFileStemBytes = 100;

juce::String cutToBytes (const juce::String& text, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    auto end = text.getCharPointer();
    for (auto next = end; ! next.isEmpty();)
    {
        next.getAndAdvance();
        if ((size_t) (next.getAddress() - text.getCharPointer().getAddress()) > maxBytes)
            break;
        end = next;
    }
    return juce::String (text.getCharPointer(), end).trimEnd();
}

bool haveSameValues (const PresetValues& a, const PresetValues& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const PresetValue& x, const PresetValue& y)
                          { return x.parameterId == y.parameterId && x.value == y.value; });
}

// The name a preset file gets: legal for a file name, never starting with a dot (a hidden
// file is not listed), and short enough in bytes.
juce::String fileStemFor (const juce::String& name)
{
    auto legal = juce::File::createLegalFileName (name).trim();
    while (legal.startsWithChar ('.'))
        legal = legal.substring (1).trimStart();
    return cutToBytes (legal, maxFileStemBytes);
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& p, juce::UndoManager* um)
    : parameters (p), undoManager (um)
{
    numLoadedValues = parameters.processor.getParameters().size();
    loadedValues.reset (new LoadedValue[(size_t) std::max (numLoadedValues, 1)]);

    juce::StringArray parameterIds;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            parameters.addParameterListener (ranged->getParameterID(), this);
            parameterIds.add (ranged->getParameterID());
        }
    userPresetCache = UserPresetCache::forParameters (parameterIds, &PresetManager::readPresetFile);

    {
        auto factory = createFactoryPresets();
        const juce::ScopedLock sl (listLock);
        presets = std::move (factory);
        numFactoryPresets = (int) presets.size();
    }

    rescanUserPresets();
    currentIndex.store (0);
}

PresetManager::~PresetManager()
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.removeParameterListener (ranged->getParameterID(), this);
}

const juce::StringArray& PresetManager::getCategoryNames()
{
    static const juce::StringArray names { "Init", "Vocal Tuning", "Pop & R&B", "Hip-Hop & Trap",
                                           "Electronic & Dance", "Funk & Disco", "Rock & Indie", "Lo-Fi & Retro",
                                           "Latin & Afro", "Ambient & Textures", "Cinematic", "Vocoder",
                                           "Synth Voices", "Chords & Harmonies", "Creative FX", "User" };
    return names;
}

int PresetManager::getNumPresets() const
{
    const juce::ScopedLock sl (listLock);
    return (int) presets.size();
}

juce::String PresetManager::getPresetName (int index) const
{
    const juce::ScopedLock sl (listLock);
    if (index < 0 || index >= (int) presets.size())
        return {};
    return presets[(size_t) index].name;
}

juce::String PresetManager::getCurrentPresetName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

void PresetManager::setCurrentName (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    currentName = name;
}

PresetSelection PresetManager::getSelection() const
{
    return { getCurrentPresetName(), currentIndex.load(), dirty.load() };
}

void PresetManager::setSelection (const PresetSelection& selection)
{
    setCurrentName (selection.name);
    currentIndex.store (selection.index);
    dirty.store (selection.dirty);
}

void PresetManager::applyValues (const PresetValues& values)
{
    std::optional<juce::ScopedLock> offTheMessageThread;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        offTheMessageThread.emplace (treeCopyLock);

    loading.store (true);

    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->getParameterID() == "bypass")
            continue;

        float target = ranged->getDefaultValue();
        float plain = 0.0f;
        const auto id = ranged->getParameterID();
        const auto found = std::find_if (values.begin(), values.end(),
                                         [&id] (const PresetValue& v) { return v.parameterId == id; });
        if (found != values.end())
        {
            const auto& range = ranged->getNormalisableRange();
            const float clamped = found->value < range.start ? range.start : std::min (range.end, found->value);
            plain = range.snapToLegalValue (clamped);
            target = range.convertTo0to1 (plain);
        }

        if (std::abs (ranged->getValue() - target) > 1.0e-6f)
            if (! (setValueQuietly && setValueQuietly (*ranged, target)))
                ranged->setValueNotifyingHost (target);

        const int index = ranged->getParameterIndex();
        if (index >= 0 && index < numLoadedValues)
        {
            auto& loaded = loadedValues[(size_t) index];
            loaded.normalised.store (-1.0f);
            if (found != values.end())
            {
                loaded.plain.store (plain);
                loaded.normalised.store (ranged->getValue());
            }
        }
    }

    loading.store (false);
}

void PresetManager::setCurrentPreset (int index, const Preset& preset)
{
    setCurrentName (preset.name);
    currentIndex.store (index);
    dirty.store (false);
}

bool PresetManager::loadPreset (int index, bool asUndoStep)
{
    Preset preset;
    {
        const juce::ScopedLock sl (listLock);
        if (index < 0 || index >= (int) presets.size())
            return false;
        preset = presets[(size_t) index];
    }

    // The undo manager belongs to the message thread; a host's program change from
    // another thread still loads, without its own undo step.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const bool undoable = asUndoStep && undoManager != nullptr && onMessageThread;

    if (undoable)
    {
        // The tree records parameter changes into the open step only when it catches up from its
        // timer: earlier edits go to their own step first, and the load's own changes are recorded
        // before the step closes, so the preset shown follows undo and redo.
        parameters.copyState();
        undoManager->beginNewTransaction ("Load Preset");
        undoManager->perform (new PresetSelectionStep (*this, getSelection(), PresetSelectionStep::End::opening));
    }

    applyValues (preset.values);
    setCurrentPreset (index, preset);

    // Before the tree catches up from its timer into the user's open undo step.
    if (! asUndoStep && onMessageThread)
    {
        const juce::ScopedLock sl (treeCopyLock);
        copyValuesToTreeWithoutUndo (parameters);
    }

    if (undoable)
    {
        parameters.copyState();
        undoManager->perform (new PresetSelectionStep (*this, getSelection(), PresetSelectionStep::End::closing));
    }

    notifyPresetStateChanged();
    return true;
}

void PresetManager::loadInitPreset() { loadPreset (0); }

void PresetManager::loadNextPreset()
{
    const int n = getNumPresets();
    if (n > 0)
        loadPreset ((std::max (currentIndex.load(), 0) + 1) % n);
}

void PresetManager::loadPreviousPreset()
{
    const int n = getNumPresets();
    if (n > 0)
        loadPreset ((n + std::max (currentIndex.load(), 0) - 1) % n);
}

void PresetManager::parameterChanged (const juce::String& parameterId, float)
{
    if (loading.load() || parameterId == "bypass")
        return;
    dirty.store (true);
}

std::unique_ptr<juce::XmlElement> PresetManager::createStateXml() const
{
    auto xml = createStateElement();
    xml->setAttribute ("version", "1");
    xml->setAttribute ("preset", getCurrentPresetName());
    xml->setAttribute ("index", currentIndex.load());
    xml->setAttribute ("dirty", dirty.load() ? "1" : "0");

    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const float normalised = ranged->getValue();
        const int index = ranged->getParameterIndex();
        const bool asLoaded = index >= 0 && index < numLoadedValues && loadedValues[(size_t) index].normalised.load() == normalised;
        const float value = asLoaded ? loadedValues[(size_t) index].plain.load()
                                     : range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
        auto* child = xml->createNewChildElement ("PARAM");
        child->setAttribute ("id", ranged->getParameterID());
        child->setAttribute ("value", (double) value);
    }
    return xml;
}

bool PresetManager::restoreFromXml (const juce::XmlElement& state)
{
    if (! state.getTagName().equalsIgnoreCase (stateTagName))
        return false;

    const PresetValues values { readParamChildren (state) };
    applyValues (values);

    if (auto* bypass = parameters.getParameter ("bypass"))
    {
        // The first entry counts, as it does for every other parameter.
        const auto found = std::find_if (values.begin(), values.end(),
                                         [] (const PresetValue& v) { return v.parameterId == "bypass"; });
        bypass->setValueNotifyingHost (found != values.end() && found->value > 0.5f ? 1.0f : 0.0f);
    }

    // A restore is the host's, no edit of the user's: it never joins the undo history.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::ScopedLock sl (treeCopyLock);
        copyValuesToTreeWithoutUndo (parameters);
    }

    int index = state.hasAttribute ("index") ? readCInteger (state.getStringAttribute ("index")) : -1;
    const auto name = PresetName::clean (state.hasAttribute ("preset") ? state.getStringAttribute ("preset")
                                                                       : juce::String ("Init"));
    {
        const juce::ScopedLock sl (listLock);
        if (index < 0 || index >= (int) presets.size() || presets[(size_t) index].name != name)
            index = -1;
    }

    setCurrentName (name);
    currentIndex.store (index);
    dirty.store (false);
    dirty.store (state.hasAttribute ("dirty") && readCInteger (state.getStringAttribute ("dirty")) != 0);
    notifyPresetStateChanged();
    return true;
}

juce::File PresetManager::getUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QUILLFERN")
        .getChildFile ("KESTRALUM")
        .getChildFile ("Presets");
}

bool PresetManager::readPresetFile (const juce::File& file, Preset& preset)
{
    // Preset files are shared between users' hosts: a FIFO, a device, a huge or deeply
    // nested file or one with entities is skipped like a file that does not parse.
    PresetFileReader::Document document;
    if (! PresetFileReader::readFile (file, document) || ! document.tag.equalsIgnoreCase (stateTagName))
        return false;

    // A name that is missing, or holds nothing to show, is taken from the file name.
    auto name = PresetName::clean (document.name);
    if (! PresetName::hasVisibleCharacter (name))
        name = PresetName::clean (file.getFileNameWithoutExtension());
    preset.name = name;
    preset.isFactory = false;
    preset.file = file;
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        preset.fileIdentity = { (juce::int64) info.st_dev, (juce::int64) info.st_ino };
    std::vector<PresetValue> values;
    values.reserve (document.rows.size());
    for (const auto& row : document.rows)
    {
        const double value = row.hasValue ? readNumber (row.value) : std::numeric_limits<double>::quiet_NaN();
        if (row.id.isNotEmpty() && std::isfinite (value))
            values.push_back ({ row.id, (float) value });
    }
    preset.values = std::move (values);
    return true;
}

void PresetManager::rescanUserPresets()
{
    // A current user preset is found again by its file afterwards: entries before it may come
    // or go, and its own file may be gone.
    const int current = currentIndex.load();
    const auto currentPresetName = getCurrentPresetName();
    Preset currentPreset;
    {
        const juce::ScopedLock sl (listLock);
        if (current >= numFactoryPresets && current < (int) presets.size())
            currentPreset = presets[(size_t) current];
    }
    const auto currentFile = currentPreset.file;

    // Instances share what was read; a file is read again only when it changed.
    const auto scanned = userPresetCache->scan (getUserPresetFolder(), "*" + presetFileExtension);
    std::vector<Preset> userPresets (scanned->begin(), scanned->end());

    const auto tooLarge = userPresetCache->getTooLargeFiles();
    const juce::ScopedLock sl (listLock);
    tooLargeFiles = tooLarge;
    presets.resize ((size_t) numFactoryPresets);
    presets.reserve (presets.size() + userPresets.size());
    for (auto& preset : userPresets)
        presets.push_back (std::move (preset));

    if (current < numFactoryPresets)
        return;

    int found = -1;
    for (int i = numFactoryPresets; i < (int) presets.size() && currentFile != juce::File(); ++i)
        if (presets[(size_t) i].file == currentFile && presets[(size_t) i].name == currentPresetName)
        {
            found = i;
            break;
        }
    // Renamed on disk: the same file (a rename keeps its identity) holding the very values that
    // were loaded is still the current preset, under the name it lists with now.
    for (int i = numFactoryPresets; i < (int) presets.size() && found < 0 && currentPreset.fileIdentity.second != 0; ++i)
        if (presets[(size_t) i].fileIdentity == currentPreset.fileIdentity
            && haveSameValues (presets[(size_t) i].values, currentPreset.values))
            found = i;

    auto expected = current; // a load on another thread meanwhile wins
    if (currentIndex.compare_exchange_strong (expected, found))
    {
        if (found >= 0)
            setCurrentName (presets[(size_t) found].name);
        else if (currentFile != juce::File())
            dirty.store (true); // gone: what is loaded is kept in no listed preset now, as after an edit
    }
}

juce::StringArray PresetManager::getTooLargeFiles() const
{
    const juce::ScopedLock sl (listLock);
    return tooLargeFiles;
}

bool PresetManager::isUsablePresetName (const juce::String& requestedName)
{
    // A name with nothing that shows would list as a blank entry, and one made only of
    // characters a file name cannot hold (or of dots) would give a hidden file or ".klpreset".
    const auto name = PresetName::trimmed (requestedName);
    return PresetName::hasVisibleCharacter (name) && fileStemFor (name).isNotEmpty();
}

bool PresetManager::saveUserPreset (const juce::String& requestedName)
{
    if (! isUsablePresetName (requestedName))
        return false;
    const auto name = PresetName::trimmed (requestedName);
    const auto legalName = fileStemFor (name);

    const auto folder = getUserPresetFolder();
    if (! folder.createDirectory())
        return false;

    auto xml = createStateXml();
    xml->setAttribute ("preset", name);
    xml->removeAttribute ("index");
    xml->removeAttribute ("dirty");

    // A listed preset of this very name is replaced where it is, whatever its file is called
    // (saved under another spelling of the name, or renamed).
    juce::File file;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = numFactoryPresets; i < (int) presets.size() && file == juce::File(); ++i)
            if (presets[(size_t) i].name == name && presets[(size_t) i].file.getParentDirectory() == folder)
                file = presets[(size_t) i].file;
    }
    Preset listed;
    if (file != juce::File() && ! (file.existsAsFile() && readPresetFile (file, listed) && listed.name == name))
        file = juce::File();

    // Never replace a file that holds a different preset ("A/B" and "AB" share a legal name).
    if (file == juce::File())
        file = folder.getChildFile (legalName + presetFileExtension);
    for (int suffix = 2; file.exists(); ++suffix)
    {
        Preset existing;
        if (file.existsAsFile() && readPresetFile (file, existing) && existing.name == name)
            break;
        file = folder.getChildFile (legalName + " " + juce::String (suffix) + presetFileExtension);
    }

    if (! xml->writeTo (file))
        return false;

    rescanUserPresets();

    int index = -1;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = numFactoryPresets; i < (int) presets.size(); ++i)
            if (presets[(size_t) i].file == file)
            {
                index = i;
                break;
            }
    }

    setCurrentName (name);
    currentIndex.store (index);
    dirty.store (false);
    notifyPresetStateChanged();
    return true;
}

void PresetManager::notifyPresetStateChanged()
{
    if (onPresetStateChanged)
        onPresetStateChanged();
}

} // namespace kestralum
