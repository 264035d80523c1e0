#pragma once

#include "presets/Preset.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestralum
{

// What the last scan read from each user preset file, so that a scan reads again only the files
// that changed since: another size, modification or change time, or another file under the same
// name. Every instance of the process with the same parameters shares one cache, so a folder is
// read once, not once per instance. Safe from any thread.
class UserPresetCache
{
public:
    // Called on several threads at once when a scan finds many files to read.
    using Reader = std::function<bool (const juce::File&, Preset&)>;

    // With parameter IDs, a preset keeps only what a load reads: the first value of each of
    // those parameters, in their order, under the parameter's own ID text.
    explicit UserPresetCache (Reader reader, juce::StringArray parameterIds = {});

    // The cache of the user preset files for processors with these parameters, shared while
    // any holder lives.
    static std::shared_ptr<UserPresetCache> forParameters (const juce::StringArray& parameterIds, Reader reader);

    // The presets of the folder in list order: by name ignoring case, then by path. While no
    // file changed, every caller gets the same list.
    std::shared_ptr<const std::vector<Preset>> scan (const juce::File& folder, const juce::String& wildcard);

    // The files of the last scan that were larger than maxFileBytes: not read and not listed.
    juce::StringArray getTooLargeFiles() const;

    // A preset is a few KB: a larger file is not read (PresetFileReader's bound).
    static const std::size_t maxFileBytes;

    // Answers from the last read while the file is unchanged (a refused file stays refused);
    // otherwise reads it.
    bool read (const juce::File& file, Preset& preset);

    // Around each scan: files that were not asked for in it are forgotten.
    void beginScan();
    void endScan();

private:
    struct Stamp
    {
        juce::int64 size = -1, modified = 0, changed = 0, identity = 0;
        bool isValid() const noexcept { return size >= 0; }
        bool operator== (const Stamp& other) const noexcept
        {
            return size == other.size && modified == other.modified && changed == other.changed
                   && identity == other.identity;
        }
    };

    struct Entry
    {
        Stamp stamp;
        bool accepted = false;
        Preset preset;
        juce::uint64 seen = 0;
    };

    static Stamp stampOf (const juce::File& file);
    static unsigned usableCores();
    // The cached preset, or null for a refused file; a file that cannot be stamped is read
    // each time into `unstamped`. Called with the lock held.
    const Preset* lookUp (const juce::File& file, std::deque<Preset>& unstamped);
    void keepOnlyWhatParametersRead (PresetValues& values) const;
    // Reads each item's file into its `accepted` and `preset`; the items' files differ.
    template <typename Item>
    void readAll (const std::vector<Item*>& items) const;

    Reader readFile;
    juce::StringArray parameterIds;
    std::unordered_map<juce::String, int> parameterIndices;

    mutable juce::CriticalSection lock; // guards everything below
    std::unordered_map<juce::String, Entry> entries; // by full path
    juce::uint64 generation = 0;
    bool changedInScan = false;
    std::shared_ptr<const std::vector<Preset>> lastScan;
    juce::StringArray lastTooLarge;
};

} // namespace kestralum
