#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, KESTRALUM_VST3_PATH);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << KESTRALUM_VST3_PATH;
        description = *found[0];

        juce::String error;
        plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (HostedPlugin, DescribesItself)
{
    EXPECT_EQ (description.name, "KESTRALUM");
    EXPECT_EQ (description.manufacturerName, "QUILLFERN");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_TRUE (description.category.contains ("Pitch"));
    EXPECT_FALSE (description.isInstrument);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
