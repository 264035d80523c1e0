#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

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
    const bool ownHome = useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();
    if (ownHome)
        juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
    return result;
}
