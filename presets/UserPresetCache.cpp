/*
 * Caches the user presets read from a folder, keyed by full path, so that a rescan reads again
 * only the files whose size, times or inode differ from what was stored. Processor instances with
 * the same parameter list share one cache through forParameters. A scan stamps every listed file,
 * reuses the matching entries and reads the rest, on helper threads for large batches. It then
 * drops the entries of files it did not see, using a generation counter raised at each scan.
 * Values are cut at read time to the first value of each known parameter, in parameter order. The
 * sorted list is rebuilt only when something changed; otherwise the previous shared list is
 * returned.
 */
#include "presets/UserPresetCache.h"

#include "presets/PresetFileReader.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <sched.h>
#include <sys/stat.h>

namespace kestralum
{

// This is the reader's own limit, so a file larger than this can be rejected from its stamp alone,
// without opening it.
const std::size_t UserPresetCache::maxFileBytes = PresetFileReader::maxFileBytes;

juce::StringArray UserPresetCache::getTooLargeFiles() const
{
    // Copied under the lock, since scan replaces lastTooLarge while it holds the lock.
    const juce::ScopedLock sl (lock);
    return lastTooLarge;
}

UserPresetCache::UserPresetCache (Reader reader, juce::StringArray ids)
    : readFile (std::move (reader)), parameterIds (std::move (ids))
{
    // This maps each id to its index for keepOnlyWhatParametersRead; with a repeated id, emplace
    // keeps the first index.
    for (int i = 0; i < parameterIds.size(); ++i)
        parameterIndices.emplace (parameterIds[i], i);
}

std::shared_ptr<UserPresetCache> UserPresetCache::forParameters (const juce::StringArray& ids, Reader reader)
{
    static juce::CriticalSection registryLock;
    static std::map<juce::String, std::weak_ptr<UserPresetCache>> registry;

    // Caches are keyed by the whole ordered id list, so instances whose lists differ in order or
    // content get separate caches.
    const auto key = ids.joinIntoString ("\n");
    const juce::ScopedLock sl (registryLock);
    // Entries whose cache every owner has released are pruned on each call, so dead keys do not
    // pile up in the registry.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase (it) : std::next (it);

    // A new key yields an empty weak_ptr, so lock returns null and a cache is made; the reader
    // passed in is used only then, and an existing cache keeps the reader it was made with.
    auto& slot = registry[key];
    auto cache = slot.lock();
    if (cache == nullptr)
    {
        cache = std::make_shared<UserPresetCache> (std::move (reader), ids);
        slot = cache;
    }
    return cache;
}

UserPresetCache::Stamp UserPresetCache::stampOf (const juce::File& file)
{
    Stamp stamp;
    struct stat info {};
    // If stat fails, the stamp keeps its defaults, and callers test isValid before caching
    // anything under it.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
        stamp.size = (juce::int64) info.st_size;
        // Seconds and nanoseconds combine into one count: 5 s and 250 ns give 5000000250. The
        // change time moves on any write even if the modification time is set back, and the inode
        // differs when another file replaces this one under the same name.
        stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000LL + (juce::int64) info.st_mtim.tv_nsec;
        stamp.changed = (juce::int64) info.st_ctim.tv_sec * 1000000000LL + (juce::int64) info.st_ctim.tv_nsec;
        stamp.identity = (juce::int64) info.st_ino;
    }
    return stamp;
}

unsigned UserPresetCache::usableCores()
{
    // The cores this process may run on: a host or a container may allow fewer than the machine has.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    // Pid 0 asks for the calling thread's mask; if the call fails, the machine's core count is
    // used, which may be 0.
    if (::sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return (unsigned) CPU_COUNT (&allowed);
    return std::thread::hardware_concurrency();
}

void UserPresetCache::keepOnlyWhatParametersRead (PresetValues& values) const
{
    // Without a parameter list nothing can be matched, so the values stay as read.
    if (parameterIds.isEmpty())
        return;

    // A load applies the first value of each parameter and nothing else.
    std::vector<int> firstRow ((size_t) parameterIds.size(), -1);
    int next = 0; // a save writes the parameters in their order: the row after one is most likely the next
    for (int row = 0; row < (int) values.size(); ++row)
    {
        const auto& id = values[(size_t) row].parameterId;
        int index = -1;
        // The expected next id is tried first, and only a miss uses the map. With ids a,b,c and
        // rows a,c,a,x: a matches index 0; c misses b and is found at 2; the second a is found at
        // 0 but already has a row; x is unknown and skipped. The result is a and c, with their
        // first values.
        if (next < parameterIds.size() && id == parameterIds[next])
            index = next;
        else if (const auto found = parameterIndices.find (id); found != parameterIndices.end())
            index = found->second;
        if (index < 0)
            continue;
        next = index + 1;
        if (firstRow[(size_t) index] < 0)
            firstRow[(size_t) index] = row;
    }

    std::vector<PresetValue> kept;
    kept.reserve ((size_t) std::count_if (firstRow.begin(), firstRow.end(), [] (int row) { return row >= 0; }));
    // The output follows the parameter order, not the file's, and parameters the file lacks are
    // left out.
    for (int i = 0; i < parameterIds.size(); ++i)
        if (const int row = firstRow[(size_t) i]; row >= 0)
            kept.push_back ({ parameterIds[i], values[(size_t) row].value });
    values = std::move (kept);
}

bool UserPresetCache::read (const juce::File& file, Preset& preset)
{
    // The lock puts this in line with scan and other reads, since lookUp changes entries.
    const juce::ScopedLock sl (lock);
    // This holds a read that could not be stamped, for just this call, long enough to copy it out.
    std::deque<Preset> unstamped;
    if (const auto* found = lookUp (file, unstamped))
    {
        preset = *found;
        return true;
    }
    return false;
}

const Preset* UserPresetCache::lookUp (const juce::File& file, std::deque<Preset>& unstamped)
{
    const auto path = file.getFullPathName();
    const auto stamp = stampOf (file);
    auto found = entries.find (path);

    // A file is read again when it cannot be stamped, has no entry, or its stamp differs from the
    // stored one.
    if (! stamp.isValid() || found == entries.end() || ! (found->second.stamp == stamp))
    {
        changedInScan = true;
        // Stamped before reading: a change while it is read is seen by the next scan.
        Entry entry;
        entry.stamp = stamp;
        // Rejected reads are cached too, so a file that is no preset is not read again until its
        // stamp changes.
        entry.accepted = readFile (file, entry.preset);
        if (entry.accepted)
            keepOnlyWhatParametersRead (entry.preset.values);
        if (! stamp.isValid())
        {
            if (! entry.accepted)
                return nullptr;
            // Unstamped results are not cached; a deque keeps the element's address fixed on
            // push_back, so the returned pointer stays valid.
            unstamped.push_back (std::move (entry.preset));
            return &unstamped.back();
        }
        found = entries.insert_or_assign (path, std::move (entry)).first;
    }

    // This marks the entry as seen in the current generation.
    found->second.seen = generation;
    return found->second.accepted ? &found->second.preset : nullptr;
}

void UserPresetCache::beginScan()
{
    const juce::ScopedLock sl (lock);
    // Each scan gets a new generation; entries not marked with it by the end of the scan are
    // dropped.
    ++generation;
    changedInScan = false;
}

void UserPresetCache::endScan()
{
    const juce::ScopedLock sl (lock);
    // Any removed entry means a file has gone, which changes the list.
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it->second.seen == generation)
            ++it;
        else
        {
            it = entries.erase (it);
            changedInScan = true;
        }
    }
}

std::shared_ptr<const std::vector<Preset>> UserPresetCache::scan (const juce::File& folder, const juce::String& wildcard)
{
    // One scan at a time: instances made on several threads at once read each file once.
    const juce::ScopedLock sl (lock);
    beginScan();

    struct Listed
    {
        juce::File file;
        Stamp stamp;
        const Entry* entry = nullptr; // the cached read, once there is one
        bool accepted = false;
        Preset preset;
    };
    // unread points into listed, which is reserved to the file count before filling and never
    // grows past it, so those pointers stay valid.
    std::vector<Listed> listed;
    std::vector<Listed*> unread;
    if (folder.isDirectory())
    {
        const auto files = folder.findChildFiles (juce::File::findFiles, false, wildcard);
        listed.reserve ((size_t) files.size());
        for (const auto& file : files)
        {
            auto& item = listed.emplace_back();
            item.file = file;
            item.stamp = stampOf (file);
            // An entry is reused only when the fresh stamp is valid and equals the stored one;
            // std::map nodes do not move on later inserts, so the pointer stays valid.
            if (const auto found = entries.find (file.getFullPathName());
                item.stamp.isValid() && found != entries.end() && found->second.stamp == item.stamp)
            {
                found->second.seen = generation;
                item.entry = &found->second;
            }
        }
        for (auto& item : listed)
        {
            // Known to be no preset by its size alone: not a byte of it is read.
            if (item.entry == nullptr && item.stamp.size > (juce::int64) maxFileBytes)
                item.accepted = false;
            else if (item.entry == nullptr)
                unread.push_back (&item);
        }
    }

    // This reads every file that has no matching entry and is within the size limit, filling in
    // accepted and preset for each item.
    readAll (unread);
    for (auto& item : listed)
    {
        // A file over the limit that has no entry gets an empty, rejected entry, so later scans
        // match its stamp and skip it too.
        if (item.entry != nullptr || item.stamp.size <= (juce::int64) maxFileBytes)
            continue;
        changedInScan = true;
        Entry entry;
        entry.stamp = item.stamp;
        entry.seen = generation;
        item.entry = &entries.insert_or_assign (item.file.getFullPathName(), std::move (entry)).first->second;
    }
    // Every fresh read counts as a change. A read with a valid stamp goes into the cache; an
    // unstamped one keeps its result only in its item.
    for (auto* item : unread)
    {
        changedInScan = true;
        if (! item->stamp.isValid())
            continue; // read again by every scan
        Entry entry;
        entry.stamp = item->stamp;
        entry.accepted = item->accepted;
        entry.preset = std::move (item->preset);
        entry.seen = generation;
        item->entry = &entries.insert_or_assign (item->file.getFullPathName(), std::move (entry)).first->second;
    }

    // endScan erases only entries not marked in this generation, and every entry an item points at
    // was marked, so those pointers remain valid.
    endScan();

    juce::StringArray tooLarge;
    // Files are chosen by stamp size whether or not they were cached, so the list stays complete
    // on scans that read nothing; the natural sort puts "x2" before "x10".
    for (const auto& item : listed)
        if (item.stamp.size > (juce::int64) maxFileBytes)
            tooLarge.add (item.file.getFileName());
    tooLarge.sortNatural();
    lastTooLarge = tooLarge;

    // With no read, no new entry and no removal, the previous list is returned as the same shared
    // object, with no rebuild or sort.
    if (! changedInScan && lastScan != nullptr)
        return lastScan;

    std::vector<Preset> presets;
    presets.reserve (listed.size());
    for (auto& item : listed)
    {
        // Cached results come from the entry; unstamped results come from the item itself.
        if (item.entry != nullptr && item.entry->accepted)
            presets.push_back (item.entry->preset);
        else if (item.entry == nullptr && item.accepted)
            presets.push_back (std::move (item.preset));
    }

    // Names are compared without case, and the full path breaks ties, so presets with the same
    // name keep a fixed order.
    std::stable_sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b) {
        const int byName = a.name.compareIgnoreCase (b.name);
        if (byName != 0)
            return byName < 0;
        return a.file.getFullPathName() < b.file.getFullPathName();
    });
    lastScan = std::make_shared<const std::vector<Preset>> (std::move (presets));
    return lastScan;
}

template <typename Item>
void UserPresetCache::readAll (const std::vector<Item*>& items) const
{
    // A first scan of a full folder reads on a few threads; each file is read by one of them.
    std::atomic<size_t> next { 0 };
    const auto work = [&]
    {
        // next++ is an atomic fetch-and-add, so each index goes to exactly one thread; a thread
        // stops once the index it draws is past the end.
        for (size_t i = next++; i < items.size(); i = next++)
        {
            auto& item = *items[i];
            item.accepted = readFile (item.file, item.preset);
            if (item.accepted)
                keepOnlyWhatParametersRead (item.preset.values);
        }
    };

    // Fewer than 64 files are read on this thread alone; otherwise up to three helpers run, at
    // most half the usable cores: 8 cores give 3, 4 give 2, 1 gives none.
    const auto helpers = items.size() < 64 ? 0u : std::min (3u, usableCores() / 2);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i)
    {
        try
        {
            threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break; // no thread to be had: this one reads the rest
        }
    }
    // The calling thread reads too, and joining each helper before returning makes the helpers'
    // writes to the items visible to the caller.
    work();
    for (auto& thread : threads)
        thread.join();
}

} // namespace kestralum
