#include "presets/UserPresetCache.h"

#include <sys/stat.h>

namespace kestralum
{

UserPresetCache::UserPresetCache (Reader reader) : readFile (std::move (reader)) {}

UserPresetCache::Stamp UserPresetCache::stampOf (const juce::File& file)
{
    Stamp stamp;
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        stamp.size = (juce::int64) info.st_size;
        stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000LL + (juce::int64) info.st_mtim.tv_nsec;
        stamp.changed = (juce::int64) info.st_ctim.tv_sec * 1000000000LL + (juce::int64) info.st_ctim.tv_nsec;
        stamp.identity = (juce::int64) info.st_ino;
    }
    return stamp;
}

bool UserPresetCache::read (const juce::File& file, Preset& preset)
{
    const auto path = file.getFullPathName();
    const auto stamp = stampOf (file);
    auto found = entries.find (path);

    if (! stamp.isValid() || found == entries.end() || ! (found->second.stamp == stamp))
    {
        // Stamped before reading: a change while it is read is seen by the next rescan.
        Entry entry;
        entry.stamp = stamp;
        entry.accepted = readFile (file, entry.preset);
        if (! stamp.isValid())
        {
            if (entry.accepted)
                preset = std::move (entry.preset);
            return entry.accepted;
        }
        found = entries.insert_or_assign (path, std::move (entry)).first;
    }

    found->second.seen = generation;
    if (found->second.accepted)
        preset = found->second.preset;
    return found->second.accepted;
}

void UserPresetCache::endScan()
{
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.seen == generation ? std::next (it) : entries.erase (it);
}

} // namespace kestralum
