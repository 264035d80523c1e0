/*
 * Points HOME at a fresh, newly created child of the system temporary folder, and does so only on
 * the first call in the process.
 */
#include "tests/support/TempHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace kestralum::test
{

void useTemporaryHome()
{
    // A function-local static initialiser runs once, even when callers race.
    static const bool done = []
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("kestralum-home", "", false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        return true;
    }();

    (void) done;
}

} // namespace kestralum::test
