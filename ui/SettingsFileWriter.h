#pragma once

#include "ui/SettingsFileReader.h"

#include <juce_core/juce_core.h>

namespace kestralum
{

/** Writes a properties file in the framework's XML form, every value as an attribute, so that
    reading it back never needs an XML parser on a value. The file is replaced whole (a new file
    renamed over the old one), so a reader never sees half of it; a name that is a symbolic link
    is written through: the file it leads to is the one replaced. */
class SettingsFileWriter
{
public:
    enum class Outcome
    {
        written,
        notPermitted, // the file or its folder may not be written by this user: not a fault of the file
        diskFull,     // no room left on the disk (or in the user's quota)
        failed        // anything else (a file-size limit, a folder in its place)
    };

    /** stamp, when given, receives the stamp of the file as written. */
    static Outcome write (const juce::File& file, const juce::StringPairArray& values, SettingsFileStamp* stamp = nullptr);

    /** False when write() would now find the file or its folder read-only to this user; asks
        without writing anything. */
    static bool isPermitted (const juce::File& file);

    /** Makes a write past the process's file-size limit fail with an error rather than end the
        process: SIGXFSZ is set to be ignored when it still has its default action. */
    static void preferErrorsToFileSizeSignal();
};

} // namespace kestralum
