#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kestralum
{

/** Checks a settings file before the framework's PropertiesFile reads it, which it would do
    with a blocking open and its unguarded parser. A file is safe when it is missing, or a
    regular XML properties document within the caps that preset files keep (size, nesting, no
    document type, bounded parse work) with a bounded number of keys, none of whose values
    would send the framework's parser astray when it reads them as XML. */
class SettingsFileGuard
{
public:
    static constexpr int maxKeys = 256;

    // Settings of earlier versions kept the favourites as one line per name, every line break
    // a reference, so they may take more of the parser's work than a preset ever does.
    static constexpr std::uint64_t copyBudget = std::uint64_t { 512 } << 20;

    static bool isSafeToRead (const juce::File& file);

    /** Renames a file that is there but not safe to read to a free name beside it
        ("<name>.damaged", numbered when taken), so that defaults start and nothing is lost.
        True when the file may now be read: it was safe, or it has gone aside. keptAs, when
        given, receives the name it was kept under (an empty File when it was left alone). */
    static bool setAsideIfDamaged (const juce::File& file, juce::File* keptAs = nullptr);
};

} // namespace kestralum
