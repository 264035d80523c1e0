#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace kestralum
{

/** What identifies one version of a file on disk: every save replaces the file, so its inode
    changes even within one clock tick; the mode tells a file made readable again. */
struct SettingsFileStamp
{
    juce::int64 size = -1, modified = 0, identity = 0, device = 0;
    juce::uint32 mode = 0;

    bool operator== (const SettingsFileStamp& other) const noexcept
    {
        return size == other.size && modified == other.modified && identity == other.identity
               && device == other.device && mode == other.mode;
    }
    bool operator!= (const SettingsFileStamp& other) const noexcept { return ! operator== (other); }

    /** The file as its name finds it now; size -1 when nothing is there. */
    static SettingsFileStamp of (const juce::File& file);
    /** The file an open descriptor leads to. */
    static SettingsFileStamp ofDescriptor (int fd);
};

/** Reads a properties file of the framework's XML form once and takes its keys from those very
    bytes, with a walk of its own that never recurses and never trusts a length: nothing ever
    opens the file again by name, and no other parser sees its bytes. Only a regular file is
    opened, never with a blocking open, and at most maxFileBytes are read.

    The text must be strict UTF-8. A key whose value is damaged is left out and the rest kept;
    a value whose bytes are not UTF-8 is kept with each stray byte taken as a Latin-1 character,
    which is what such a byte almost always was; either way the file counts as not read whole. */
class SettingsFileReader
{
public:
    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

    enum class Outcome
    {
        missing,      // nothing there: defaults
        complete,     // every key read exactly
        incomplete,   // some keys were left out or read with a guess
        unreadable,   // not a properties document, or not a regular file
        inaccessible  // there, but this user may not read it
    };

    struct Contents
    {
        Outcome outcome = Outcome::missing;
        // Names and values in the file's order; a name read twice keeps its first place and
        // its last value.
        std::vector<std::pair<juce::String, juce::String>> values;
        SettingsFileStamp stamp;                // of the bytes that were read
    };

    static Contents read (const juce::File& file);

    /** The document part of read(), for bytes already in memory. */
    static Contents parse (const void* data, std::size_t size);

    /** Renames the file that `contents` came from to a free name beside it
        ("<name>.damaged", numbered when taken), unless the name now leads to another file.
        Renaming never opens the file, so a FIFO or a device goes aside as safely as a
        document. Returns the new name, or an empty File when it stayed. */
    static juce::File keepAside (const juce::File& file, const Contents& contents);
};

} // namespace kestralum
