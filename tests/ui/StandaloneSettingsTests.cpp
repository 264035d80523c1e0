// The standalone application's own settings, read in place of the framework's wrapper.
#include "ui/StandaloneSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace kestralum
{
namespace
{
juce::File settingsFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("standalone-settings"); }
juce::File settingsFile() { return settingsFolder().getChildFile ("KESTRALUM.settings"); }

juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "KESTRALUM";
    options.filenameSuffix = ".settings";
    return options;
}

std::unique_ptr<juce::XmlElement> deviceSetup()
{
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", "ALSA");
    setup->setAttribute ("audioOutputDeviceName", "Speakers \"front\" & more");
    setup->setAttribute ("audioDeviceRate", 48000.0);
    return setup;
}

class StandaloneSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFolder().deleteRecursively();
        ASSERT_TRUE (settingsFolder().createDirectory());
    }
    void TearDown() override { settingsFolder().deleteRecursively(); }
};
} // namespace

TEST_F (StandaloneSettingsTest, LivesWhereTheFrameworksWrapperKeepsIt)
{
    EXPECT_EQ (StandaloneSettings::defaultFile(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/KESTRALUM.settings"));
}

// What the framework's wrapper wrote reads back here, and what is written here reads back in
// the framework's own class.
TEST_F (StandaloneSettingsTest, ValuesRoundTripWithTheFrameworksForm)
{
    {
        juce::PropertiesFile framework (settingsFile(), frameworkOptions());
        framework.setValue ("audioSetup", deviceSetup().get());
        framework.setValue ("windowX", 120);
        framework.setValue ("filterState", "AAAA");
        ASSERT_TRUE (framework.saveIfNeeded());
    }
    {
        StandaloneSettings settings (settingsFile());
        const auto setup = settings.getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_TRUE (setup->isEquivalentTo (deviceSetup().get(), false));
        EXPECT_EQ (settings.getIntValue ("windowX"), 120);
        EXPECT_EQ (settings.getKeptAside(), juce::File());
        settings.setValue ("windowX", 240);
    }
    juce::PropertiesFile framework (settingsFile(), frameworkOptions());
    EXPECT_EQ (framework.getIntValue ("windowX"), 240);
    EXPECT_EQ (framework.getValue ("filterState"), "AAAA");
    const auto setup = framework.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (setup->isEquivalentTo (deviceSetup().get(), false));
}

// The wrapper parses a stored device setup whenever it reads it: one it could not parse safely
// is left out, the rest kept, and the file kept aside as it was.
TEST_F (StandaloneSettingsTest, ValuesTheWrapperWouldParseUnsafelyAreLeftOut)
{
    const auto repeated = [] (const std::string& piece) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += piece;
        return text;
    };
    const std::string head = "<PROPERTIES><VALUE name=\"windowX\" val=\"120\"/><VALUE name=\"audioSetup\"";
    const std::string cases[] = {
        head + " val=\"" + repeated ("&lt;a&gt;") + "\"/></PROPERTIES>",
        head + " val=\"text first&lt;?xml?&gt;" + repeated ("&lt;a&gt;") + "\"/></PROPERTIES>",
        head + ">" + repeated ("<a>") + "</VALUE></PROPERTIES>",
        head + " val=\"\xc1\" x=\"/>" + repeated ("<a>") + "\"/></PROPERTIES>", // a stray lead byte before the quote
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substr (0, 120));
        settingsFolder().deleteRecursively();
        settingsFolder().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (text.data(), text.size()));
        juce::MemoryBlock original;
        settingsFile().loadFileAsData (original);

        StandaloneSettings settings (settingsFile());
        EXPECT_EQ (settings.getIntValue ("windowX"), 120);
        const auto setup = settings.getXmlValue ("audioSetup");
        EXPECT_TRUE (setup == nullptr || setup->getNumChildElements() == 0);
        juce::MemoryBlock kept;
        ASSERT_TRUE (settings.getKeptAside().loadFileAsData (kept));
        EXPECT_EQ (kept, original);
    }
}

} // namespace kestralum
