#pragma once

#include "presets/Preset.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace kestralum
{

// What the last rescan read from each user preset file, so that a rescan reads again only the
// files that changed since: another size, modification or change time, or another file under
// the same name. Message thread only.
class UserPresetCache
{
public:
    using Reader = std::function<bool (const juce::File&, Preset&)>;

    explicit UserPresetCache (Reader reader);

    // Answers from the last read while the file is unchanged (a refused file stays refused);
    // otherwise reads it.
    bool read (const juce::File& file, Preset& preset);

    // Around each rescan: files that were not asked for in it are forgotten.
    void beginScan() noexcept { ++generation; }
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

    Reader readFile;
    std::map<juce::String, Entry> entries;
    juce::uint64 generation = 0;
};

} // namespace kestralum
