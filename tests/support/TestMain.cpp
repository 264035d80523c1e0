#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// Every test process gets its own empty HOME, so settings and user presets never
// touch the real ones and parallel test processes never meet.
static void useTemporaryHome()
{
    std::string pattern = "/tmp/kestralum-test-home-XXXXXX";
    if (char* dir = mkdtemp (pattern.data()))
        setenv ("HOME", dir, 1);
}

int main (int argc, char** argv)
{
    useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();
    juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
    return result;
}
