#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary gets a message manager, as the framework expects in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
