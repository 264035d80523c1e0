#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// ALSA's JACK plugin, where it is installed, loads the JACK client library whenever a device
// scan opens it, and unloads it when no JACK server answers: the record the library keeps of
// each failed connection is then out of reach, and LeakSanitizer reports it at exit from a
// module it can no longer name. Kept loaded, the library keeps its record in reach.
static void keepTheJackClientLibraryLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NODELETE);
#endif
}

// Every test process gets its own empty HOME, so settings and user presets never
// touch the real ones and parallel test processes never meet. A helper process that a
// test starts is handed its parent's HOME instead, which the parent removes.
static bool useTemporaryHome()
{
    if (const char* shared = std::getenv ("KESTRALUM_TEST_SHARED_HOME"); shared != nullptr && *shared != 0)
    {
        setenv ("HOME", shared, 1);
        return false;
    }

    std::string pattern = "/tmp/kestralum-test-home-XXXXXX";
    if (char* dir = mkdtemp (pattern.data()))
        setenv ("HOME", dir, 1);
    return true;
}

int main (int argc, char** argv)
{
    keepTheJackClientLibraryLoaded();
    const bool ownHome = useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();
    if (ownHome)
        juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
    return result;
}
