// The standalone application's own settings, read in place of the framework's wrapper.
#include "ui/StandaloneSettings.h"

#include "tests/support/ChildProcessRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// A file this user may not read, a read-only folder, or something that is not a file there and
// cannot be moved aside is no damage: it stays as it is, the settings live on in memory, and
// the user is told once that they cannot be saved. Run as an ordinary user in a child, since
// permissions do not bind the superuser.
TEST_F (StandaloneSettingsTest, AFileOrFolderWithoutPermissionIsLeftAsItIsAndTold)
{
    const auto folder = settingsFolder();
    const auto file = settingsFile();
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    struct Case
    {
        const char* what;
        bool fifo;
        mode_t fileMode, folderMode;
        int windowXRead;
    };
    const Case cases[] = { { "a file nobody may read", false, 0, 0755, 0 },
                           { "a read-only folder", false, 0644, 0555, 120 },
                           { "a FIFO nobody may open", true, 0, 0755, 0 },
                           { "a FIFO in a read-only folder", true, 0600, 0555, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        if (c.fifo)
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"windowX\" val=\"120\"/></PROPERTIES>"));
        if (::geteuid() == 0)
        {
            // The ordinary user must reach the folder through the test's home.
            for (auto f = folder; f != folder.getParentDirectory().getParentDirectory(); f = f.getParentDirectory())
                ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0755), 0);
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), user, user), 0);
            ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), user, user), 0);
        }
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.fileMode), 0);
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), c.folderMode), 0);
        struct stat before {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);

        EXPECT_EQ (test::runInChild ([&] {
                       if (::geteuid() == 0 && (::setgid (user) != 0 || ::setuid (user) != 0))
                           return false;
                       StandaloneSettings settings (file);
                       const bool readAsExpected = settings.getIntValue ("windowX") == c.windowXRead;
                       settings.setValue ("windowX", 240);
                       const bool keptInMemory = settings.getIntValue ("windowX") == 240 && ! settings.saveIfNeeded();
                       const bool told = settings.takeNotice() == "Your settings cannot be saved: you have no permission to write "
                                                                      + file.getFullPathName();
                       const bool toldOnce = settings.takeNotice().isEmpty();
                       return readAsExpected && keptInMemory && told && toldOnce && settings.getKeptAside() == juce::File();
                   }),
                   "");

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        struct stat after {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_mtime, before.st_mtime);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "nothing beside it";
    }
}

} // namespace kestralum
