#include "tests/support/DamagedSettings.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include "tests/support/ChildProcessRun.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <future>
#include <limits>
#include <algorithm>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestralum
{
namespace
{
// The test main points HOME at a fresh temporary folder before any test runs.
juce::File testHome() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

juce::File settingsFile() { return UiSettings::makeFileOptions().getDefaultFile(); }

// Writes keys straight into the settings file, as another process would.
void writeRawValues (std::initializer_list<std::pair<const char*, juce::String>> values)
{
    juce::PropertiesFile raw (UiSettings::makeFileOptions());
    for (const auto& [key, value] : values)
        raw.setValue (key, value);
    ASSERT_TRUE (raw.saveIfNeeded());
}

// A settings document as the framework writes it.
juce::String propertiesDocument (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::XmlElement document ("PROPERTIES");
    for (const auto& [key, value] : values)
    {
        auto* e = document.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    return document.toString();
}

juce::String readRawValue (const char* key, const juce::String& fallback = "<absent>")
{
    juce::PropertiesFile raw (UiSettings::makeFileOptions());
    return raw.getValue (key, fallback);
}

// Another process that holds a write lock on path until this object goes. The child only
// makes calls that are safe after a fork.
class LockHolder
{
public:
    LockHolder (const std::string& path, mode_t mode)
    {
        int ready[2];
        if (::pipe (ready) != 0)
            return;
        child = ::fork();
        if (child == 0)
        {
            const int fd = ::open (path.c_str(), O_RDWR | O_CREAT, mode);
            struct flock request {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            if (fd >= 0 && ::fcntl (fd, F_SETLKW, &request) == 0 && ::write (ready[1], "x", 1) == 1)
                ::pause();
            ::_exit (0);
        }
        char c = 0;
        holding = child > 0 && ::read (ready[0], &c, 1) == 1;
        ::close (ready[0]);
        ::close (ready[1]);
    }

    ~LockHolder()
    {
        if (child > 0)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
        }
    }

    bool isHolding() const noexcept { return holding; }

private:
    pid_t child = -1;
    bool holding = false;
};

juce::MemoryBlock bytesOfFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class UiSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Never touch a real user's settings.
        ASSERT_TRUE (testHome().getFileName().startsWith ("kestralum-test-home-")) << testHome().getFullPathName();
        settingsFile().deleteFile();
    }

    void TearDown() override { settingsFile().deleteFile(); }

    // Drops the shared object, which saves the file, and builds a fresh one from it.
    static std::shared_ptr<UiSettings> reopen (std::shared_ptr<UiSettings>& settings)
    {
        settings.reset();
        return getUiSettings();
    }
};
} // namespace

TEST_F (UiSettingsTest, FileLivesInTheTemporaryHomeBesideTheUserPresets)
{
    const auto file = settingsFile();
    EXPECT_TRUE (file.isAChildOf (testHome()));
    EXPECT_EQ (file.getFileName(), "KESTRALUM.settings");
   #if JUCE_LINUX
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (file.getParentDirectory(), appData.getChildFile ("QUILLFERN").getChildFile ("KESTRALUM"));
   #endif
    EXPECT_EQ (getUiSettings()->getFile(), file);
}

TEST_F (UiSettingsTest, EveryKeyHasItsDefaultWhenThereIsNoFile)
{
    auto settings = getUiSettings();
    EXPECT_EQ (settings->getLanguage(), systemLanguageCode());
    EXPECT_EQ (settings->getSkin(), 0);
    EXPECT_TRUE (settings->isPresetPanelVisible());
    EXPECT_EQ (settings->getModuleLayout(),
               "tune:1,layerA:1,layerB:0,mapper:0,synth:0,modulation:0,effects:0");
    EXPECT_EQ (settings->getRecordFormat(), 0);
    EXPECT_TRUE (settings->isMicrophoneOn());
    EXPECT_TRUE (settings->getFavourites().isEmpty());
    EXPECT_FALSE (settings->isFavourite ("Init"));
}

TEST_F (UiSettingsTest, ValuesSurviveARestartInTheFrameworksTextForm)
{
    auto settings = getUiSettings();
    settings->setLanguage ("es");
    settings->setSkin (2);
    settings->setPresetPanelVisible (false);
    settings->setModuleLayout ("effects:1,tune:0");
    settings->setRecordFormat (1);
    settings->setMicrophoneOn (false);
    settings->toggleFavourite ("Robot Lead");
    settings->toggleFavourite ("Air Pad");

    settings = reopen (settings);
    EXPECT_EQ (settings->getLanguage(), "es");
    EXPECT_EQ (settings->getSkin(), 2);
    EXPECT_FALSE (settings->isPresetPanelVisible());
    EXPECT_EQ (settings->getModuleLayout(), "effects:1,tune:0");
    EXPECT_EQ (settings->getRecordFormat(), 1);
    EXPECT_FALSE (settings->isMicrophoneOn());
    EXPECT_TRUE (settings->isFavourite ("Robot Lead"));
    EXPECT_TRUE (settings->isFavourite ("Air Pad"));
    settings.reset();

    EXPECT_EQ (readRawValue ("skin"), "2");
    EXPECT_EQ (readRawValue ("presetPanel"), "0");
    EXPECT_EQ (readRawValue ("microphoneOn"), "0");
    EXPECT_EQ (readRawValue ("favouriteNames"), "Robot Lead|Air Pad");
    EXPECT_EQ (readRawValue ("favourites"), "<absent>");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("<PROPERTIES>"));
}

TEST_F (UiSettingsTest, EmptyLanguageRemovesTheKey)
{
    auto settings = getUiSettings();
    settings->setLanguage ("ru");
    settings->setLanguage ("");
    EXPECT_EQ (settings->getLanguage(), systemLanguageCode());
    settings.reset();
    EXPECT_EQ (readRawValue ("language"), "<absent>");
}

TEST_F (UiSettingsTest, SkinReadsClampedButIsStoredAsGiven)
{
    const std::pair<const char*, int> cases[] = { { "-3", 0 }, { "9", 3 }, { "abc", 0 }, { "1", 1 }, { "3", 3 } };

    for (const auto& [stored, expected] : cases)
    {
        writeRawValues ({ { "skin", stored } });
        EXPECT_EQ (getUiSettings()->getSkin(), expected) << "stored " << stored;
    }

    auto settings = getUiSettings();
    settings->setSkin (9);
    EXPECT_EQ (settings->getSkin(), 3);
    settings.reset();
    EXPECT_EQ (readRawValue ("skin"), "9");
}

TEST_F (UiSettingsTest, RecordFormatIsNotClamped)
{
    auto settings = getUiSettings();
    settings->setRecordFormat (7);
    EXPECT_EQ (settings->getRecordFormat(), 7);
}

TEST_F (UiSettingsTest, MicrophoneHintIsGivenOncePerUser)
{
    auto settings = getUiSettings();
    EXPECT_TRUE (settings->takeMicrophoneHint());
    EXPECT_FALSE (settings->takeMicrophoneHint());

    settings = reopen (settings);
    EXPECT_FALSE (settings->takeMicrophoneHint());
    settings.reset();
    EXPECT_EQ (readRawValue ("microphoneHintShown"), "1");
}

TEST_F (UiSettingsTest, FavouritesDropEmptyAndBlankNames)
{
    writeRawValues ({ { "favourites", "Lead\n\n  \nPad" } });
    auto settings = getUiSettings();
    EXPECT_EQ (settings->getFavourites(), juce::StringArray ({ "Lead", "Pad" }));
    EXPECT_TRUE (settings->isFavourite ("Lead"));
    EXPECT_TRUE (settings->isFavourite ("Pad"));
    EXPECT_FALSE (settings->isFavourite ("  "));
}

TEST_F (UiSettingsTest, FavouritesToggleAndAreCaseSensitive)
{
    auto settings = getUiSettings();
    settings->toggleFavourite ("Lead");
    EXPECT_TRUE (settings->isFavourite ("Lead"));
    EXPECT_FALSE (settings->isFavourite ("lead"));

    settings->toggleFavourite ("lead");
    EXPECT_TRUE (settings->isFavourite ("lead"));
    EXPECT_TRUE (settings->isFavourite ("Lead"));

    settings->toggleFavourite ("Lead");
    EXPECT_FALSE (settings->isFavourite ("Lead"));
    EXPECT_TRUE (settings->isFavourite ("lead"));

    settings = reopen (settings);
    EXPECT_EQ (settings->getFavourites(), juce::StringArray ({ "lead" }));
}

TEST_F (UiSettingsTest, FavouriteListedTwiceInTheFileIsRemovedByOneToggle)
{
    writeRawValues ({ { "favourites", "Lead\nPad\nLead" } });
    auto settings = getUiSettings();
    settings->toggleFavourite ("Lead");
    EXPECT_FALSE (settings->isFavourite ("Lead"));
    EXPECT_EQ (settings->getFavourites(), juce::StringArray ({ "Pad" }));
}

TEST_F (UiSettingsTest, HoldersShareOneObjectThatFollowsTheFile)
{
    auto editorOne = getUiSettings();
    auto editorTwo = getUiSettings();
    EXPECT_EQ (editorOne.get(), editorTwo.get());

    editorOne->setSkin (1);
    EXPECT_EQ (editorTwo->getSkin(), 1);
    EXPECT_EQ (readRawValue ("skin"), "1"); // written at once

    // Another process changes the file while the object lives: seen at once, and
    // releasing the object does not write the old value back.
    writeRawValues ({ { "skin", "3" }, { "language", "ru" } });
    EXPECT_EQ (editorTwo->getSkin(), 3);
    EXPECT_EQ (editorTwo->getLanguage(), "ru");

    editorOne->setPresetPanelVisible (false);
    editorOne.reset();
    editorTwo.reset();
    EXPECT_EQ (readRawValue ("skin"), "3");
    EXPECT_EQ (readRawValue ("language"), "ru");
    EXPECT_EQ (readRawValue ("presetPanel"), "0");

    // A key another process removed is gone here too.
    auto reopened = getUiSettings();
    juce::PropertiesFile raw (UiSettings::makeFileOptions());
    raw.removeValue ("language");
    ASSERT_TRUE (raw.saveIfNeeded());
    EXPECT_EQ (reopened->getLanguage(), systemLanguageCode());
}

// The other process of the test below; it runs only when that test starts it.
TEST (UiSettingsOtherProcess, DISABLED_ChangesTheSkinAndReadsTheFavourite)
{
    auto settings = getUiSettings();
    settings->setSkin (2);
    ASSERT_TRUE (testHome().getChildFile ("other-ready").create());

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! testHome().getChildFile ("first-done").exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    EXPECT_TRUE (settings->isFavourite ("Robot Lead"));
    EXPECT_EQ (settings->getModuleLayout(), "effects:1");
}

TEST_F (UiSettingsTest, TwoProcessesKeepAndReadEachOthersChanges)
{
    // Both processes have read the file before either changes it.
    auto settings = getUiSettings();
    EXPECT_EQ (settings->getSkin(), 0);

    setenv ("KESTRALUM_TEST_SHARED_HOME", testHome().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess other;
    const bool started = other.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_also_run_disabled_tests", "--gtest_filter=UiSettingsOtherProcess.*" });
    unsetenv ("KESTRALUM_TEST_SHARED_HOME");
    ASSERT_TRUE (started);

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! testHome().getChildFile ("other-ready").exists() && other.isRunning()
           && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    settings->toggleFavourite ("Robot Lead");
    settings->setModuleLayout ("effects:1");
    EXPECT_EQ (settings->getSkin(), 2); // the other process's change
    ASSERT_TRUE (testHome().getChildFile ("first-done").create());

    const auto output = other.readAllProcessOutput();
    EXPECT_EQ (other.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    settings.reset();
    EXPECT_EQ (readRawValue ("skin"), "2");
    EXPECT_EQ (readRawValue ("favouriteNames"), "Robot Lead");
    EXPECT_EQ (readRawValue ("moduleLayout"), "effects:1");
    testHome().getChildFile ("other-ready").deleteFile();
    testHome().getChildFile ("first-done").deleteFile();
}

TEST_F (UiSettingsTest, SharedObjectIsHandedOutSafelyFromManyThreads)
{
    auto mine = getUiSettings();
    std::vector<UiSettings*> seen (8, nullptr);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i]
        {
            for (int n = 0; n < 200; ++n)
                seen[i] = getUiSettings().get();
        });

    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, mine.get());
}

TEST_F (UiSettingsTest, AnyFavouriteNameRoundTripsInALinearForm)
{
    const juce::StringArray names { "Lead\nPad", "a|b%c", "<x>", "&amp;", " spaced ", "Tab\there",
                                    juce::String::fromUTF8 ("\xd0\x9b\xd0\xb8\xd0\xb4 \xe2\x99\xaa"), "%41", "\x1b[31m" };
    auto settings = getUiSettings();
    for (const auto& name : names)
        settings->toggleFavourite (name);

    settings = reopen (settings);
    EXPECT_EQ (settings->getFavourites(), names);
    // No references in the stored list: it reads back in one pass, however long it grows.
    EXPECT_FALSE (settingsFile().loadFileAsString().fromFirstOccurrenceOf ("favouriteNames", false, false)
                      .upToFirstOccurrenceOf ("/>", false, false).containsChar ('&'));

    for (const auto& name : names)
        settings->toggleFavourite (name);
    settings = reopen (settings);
    EXPECT_TRUE (settings->getFavourites().isEmpty());
}

TEST_F (UiSettingsTest, FavouritesOfEarlierVersionsLoadUpToTheCap)
{
    juce::StringArray stored;
    for (int i = 0; i < UiSettings::maxFavourites + 200; ++i)
        stored.add ("Preset " + juce::String (i));
    writeRawValues ({ { "favourites", stored.joinIntoString ("\n") } });

    auto settings = getUiSettings();
    ASSERT_EQ (settings->getFavourites().size(), UiSettings::maxFavourites);
    EXPECT_EQ (settings->getFavourites()[0], "Preset 0");
    EXPECT_TRUE (settings->isFavourite ("Preset 999"));
    EXPECT_FALSE (settings->isFavourite ("Preset 1000"));

    settings->toggleFavourite ("One Too Many");
    EXPECT_FALSE (settings->isFavourite ("One Too Many"));
    settings->toggleFavourite ("Preset 5");
    EXPECT_FALSE (settings->isFavourite ("Preset 5"));

    // Stored in the new form from the first change on.
    settings = reopen (settings);
    EXPECT_EQ (settings->getFavourites().size(), UiSettings::maxFavourites - 1);
    EXPECT_TRUE (settings->isFavourite ("Preset 999"));
    settings.reset();
    EXPECT_EQ (readRawValue ("favourites"), "<absent>");
}

// Every kind of damaged file: the settings come up with their defaults (a read that waited on it
// would hang, and the watchdog ends the run), the file is kept aside byte for byte, and the next
// change writes a good file in its place. What reading each costs is the settings benchmark's.
TEST_F (UiSettingsTest, DamagedFilesGiveDefaultsAndAreKeptAside)
{
    const auto folder = settingsFile().getParentDirectory();
    for (const auto& damaged : test::damagedSettingsFiles())
    {
        SCOPED_TRACE (damaged.what);
        const test::Watchdog watchdog (std::string ("reading a settings file that is ") + damaged.what, 30000 * test::kWatchdogScale);
        folder.deleteRecursively();
        ASSERT_TRUE (damaged.placeAt (settingsFile()));
        auto settings = getUiSettings();
        EXPECT_EQ (settings->getSkin(), 0);
        EXPECT_TRUE (settings->getFavourites().isEmpty());
        EXPECT_EQ (settings->getLanguage(), systemLanguageCode());

        const auto aside = folder.getChildFile ("KESTRALUM.settings.damaged");
        if (damaged.kind == test::DamagedSettingsFile::Kind::text)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (aside.loadFileAsData (kept));
            EXPECT_EQ (kept, damaged.bytes);
        }
        else
        {
            struct stat info {};
            EXPECT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &info), 0);
        }

        settings->setSkin (1);
        settings.reset();
        EXPECT_EQ (getUiSettings()->getSkin(), 1);
        EXPECT_EQ (readRawValue ("skin"), "1");
    }
    folder.deleteRecursively();
}

TEST_F (UiSettingsTest, AFileDamagedWhileOpenIsKeptAsideWhenNextRead)
{
    auto settings = getUiSettings();
    settings->setSkin (2);
    const auto deep = "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000) + "</PROPERTIES>";
    ASSERT_TRUE (settingsFile().replaceWithText (deep));

    EXPECT_EQ (settings->getSkin(), 0);
    EXPECT_EQ (settingsFile().getSiblingFile ("KESTRALUM.settings.damaged").loadFileAsString(), deep);
    settings->setSkin (3);
    settings = reopen (settings);
    EXPECT_EQ (settings->getSkin(), 3);
    settingsFile().getSiblingFile ("KESTRALUM.settings.damaged").deleteFile();
}

// The lock between this user's processes lies in this user's settings folder: a lock that
// another user holds on the shared temporary folder's old name delays nothing.
TEST_F (UiSettingsTest, LockLiesInTheUsersOwnFolder)
{
    const auto sharedName = ("/var/tmp/KESTRALUM-settings-" + juce::File::createLegalFileName (juce::SystemStats::getLogonName())).toStdString();
    auto stranger = std::make_unique<LockHolder> (sharedName, 0666);
    const bool locked = stranger->isHolding();

    // A change is written at once, while the stranger still holds the other lock.
    const test::Watchdog watchdog ("a change beside a lock a stranger holds", 30000 * test::kWatchdogScale);
    auto settings = getUiSettings();
    settings->setSkin (2);
    EXPECT_FALSE (settings->hasPendingChanges());
    EXPECT_EQ (readRawValue ("skin"), "2");
    stranger.reset();

    ASSERT_TRUE (locked);
    EXPECT_TRUE (settingsFile().getSiblingFile ("KESTRALUM.settings.lock").existsAsFile());
}

// The framework's parser steps over as many bytes as a lead byte announces: a stray lead
// byte before a closing quote would make the rest of the line markup for it, here a hundred
// thousand nested elements. The settings read the bytes as they were checked.
TEST_F (UiSettingsTest, StrayLeadBytesNeverReachAParserThatReadsThemOtherwise)
{
    for (const char* lead : { "\xc1", "\xe2", "\xf0", "\xff" })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) (unsigned char) lead[0]).toStdString());
        juce::MemoryOutputStream crafted;
        crafted << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\"2\"/>\n"
                << "  <VALUE name=\"language\" val=\"es\"/>\n  <VALUE name=\"other\" val=\"";
        crafted.write (lead, 1);
        crafted << "\" x=\"/>" << juce::String::repeatedString ("<a>", 100000) << "\"/>\n</PROPERTIES>\n";
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (crafted.getData(), crafted.getDataSize()));

        EXPECT_EQ (test::runInChild ([] {
                       auto settings = getUiSettings();
                       if (settings->getSkin() != 2 || settings->getLanguage() != "es")
                           return false;
                       settings->setSkin (3);
                       settings.reset();
                       return getUiSettings()->getSkin() == 3;
                   }),
                   "");
        settingsFile().getParentDirectory().deleteRecursively();
    }
}

// Another program replaces the file (an editor saving, a sync tool) while it is being read:
// whatever lies there when it is read is what is parsed.
TEST_F (UiSettingsTest, AFileReplacedWhileReadIsParsedAsItWasChecked)
{
    const auto folder = settingsFile().getParentDirectory();
    folder.createDirectory();
    const auto good = folder.getChildFile ("good");
    const auto deep = folder.getChildFile ("deep");

    EXPECT_EQ (test::runInChild ([&] {
                   std::atomic<bool> done { false };
                   std::thread swapper ([&] {
                       const auto goodText = propertiesDocument ({ { "skin", "2" } });
                       const auto deepText = "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000) + "</PROPERTIES>";
                       for (int i = 0; ! done.load(); ++i)
                       {
                           const auto& from = i % 2 == 0 ? good : deep;
                           from.replaceWithText (i % 2 == 0 ? goodText : deepText);
                           ::rename (from.getFullPathName().toRawUTF8(), settingsFile().getFullPathName().toRawUTF8());
                       }
                   });
                   bool sane = true;
                   const auto until = juce::Time::getMillisecondCounter() + 1500;
                   while (juce::Time::getMillisecondCounter() < until)
                   {
                       const auto skin = getUiSettings()->getSkin();
                       sane = sane && (skin == 0 || skin == 2);
                   }
                   done.store (true);
                   swapper.join();
                   return sane;
               }),
               "");
    folder.deleteRecursively();
}

// A file with good keys beside a damaged or oversized part keeps the good keys, now and after
// a restart; when anything in it could not be read exactly, the file is kept aside as it was.
TEST_F (UiSettingsTest, GoodKeysOfAPartlyDamagedFileAreKept)
{
    const auto folder = settingsFile().getParentDirectory();
    const auto aside = folder.getChildFile ("KESTRALUM.settings.damaged");
    for (const auto& damaged : test::salvageableSettingsFiles())
    {
        SCOPED_TRACE (damaged.what);
        folder.deleteRecursively();
        folder.createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (damaged.bytes.getData(), damaged.bytes.getSize()));

        auto settings = getUiSettings();
        EXPECT_EQ (settings->getSkin(), 2);
        EXPECT_EQ (settings->getLanguage(), "es");
        // Said once, naming where the file went.
        const auto notice = settings->takeNotice();
        EXPECT_EQ (notice, damaged.keptAside ? "Your settings file could not be read; it was kept as " + aside.getFullPathName() : "");
        EXPECT_EQ (settings->takeNotice(), "");
        settings = reopen (settings);
        EXPECT_EQ (settings->getSkin(), 2);
        EXPECT_EQ (settings->getLanguage(), "es");
        settings.reset();

        EXPECT_EQ (aside.existsAsFile(), damaged.keptAside);
        if (damaged.keptAside)
        {
            EXPECT_EQ (bytesOfFile (aside), damaged.bytes);
        }
    }
    folder.deleteRecursively();
}

TEST_F (UiSettingsTest, AFavouriteTypedInLatin1IsKept)
{
    const auto latin1 = test::salvageableSettingsFiles().front();
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (latin1.bytes.getData(), latin1.bytes.getSize()));
    auto settings = getUiSettings();
    EXPECT_EQ (settings->getFavourites(), juce::StringArray (juce::String::fromUTF8 ("caf\xc3\xa9"), juce::String ("Lead")));
    settings.reset();
    settingsFile().getParentDirectory().deleteRecursively();
}

// A file this user may not read, or a folder this user may not write, is no damage: nothing is
// renamed or replaced, and the settings work on in memory. Run as an ordinary user in a child,
// since permissions do not bind the superuser.
TEST_F (UiSettingsTest, AFileOrFolderWithoutPermissionIsLeftAsItIs)
{
    const auto folder = settingsFile().getParentDirectory();
    const auto original = propertiesDocument ({ { "skin", "2" } });
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    struct Case
    {
        const char* what;
        juce::File target;
        mode_t mode;
        int skinRead;
    };
    const Case cases[] = { { "a file nobody may read", settingsFile(), 0, 0 },
                           { "a read-only folder", folder, 0555, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        folder.createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (original));
        if (::geteuid() == 0)
        {
            // The ordinary user must reach the folder through the test's home.
            for (auto f = folder; f != testHome().getParentDirectory(); f = f.getParentDirectory())
                ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0755), 0);
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), user, user), 0);
            ASSERT_EQ (::chown (settingsFile().getFullPathName().toRawUTF8(), user, user), 0);
        }
        ASSERT_EQ (::chmod (c.target.getFullPathName().toRawUTF8(), c.mode), 0);

        EXPECT_EQ (test::runInChild ([&] {
                       if (::geteuid() == 0 && (::setgid (user) != 0 || ::setuid (user) != 0))
                           return false;
                       auto settings = getUiSettings();
                       const bool readAsExpected = settings->getSkin() == c.skinRead;
                       settings->setSkin (3);
                       const bool keptInMemory = settings->getSkin() == 3;
                       const bool told = settings->takeNotice().startsWith ("Your settings cannot be saved");
                       const bool toldOnce = settings->takeNotice().isEmpty();
                       settings.reset();
                       return readAsExpected && keptInMemory && told && toldOnce;
                   }),
                   "");

        ::chmod (c.target.getFullPathName().toRawUTF8(), c.target == folder ? 0755 : 0644);
        EXPECT_EQ (settingsFile().loadFileAsString(), original);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "nothing beside it";
    }
    folder.deleteRecursively();
}

// While another process of this user holds the lock, no change waits for it; each is written
// once the lock is free, and none is lost.
TEST_F (UiSettingsTest, ChangesNeverWaitForALockAnotherProcessHolds)
{
    settingsFile().getParentDirectory().createDirectory();
    const auto lockPath = settingsFile().withFileExtension (".settings.lock").getFullPathName().toStdString();
    auto holder = std::make_unique<LockHolder> (lockPath, 0600);
    const bool locked = holder->isHolding();

    // A call that waited for the lock would wait for ever: the holder lets go only further down.
    std::shared_ptr<UiSettings> settings;
    {
        const test::Watchdog watchdog ("changes while another process holds the lock", 30000 * test::kWatchdogScale);
        settings = getUiSettings();
        settings->setSkin (2);
        // Kept here to be written later, neither written under a lock it waited for nor without it.
        EXPECT_TRUE (settings->hasPendingChanges());
        EXPECT_EQ (readRawValue ("skin"), "<absent>");
        settings->toggleFavourite ("Lead");
    }
    EXPECT_EQ (settings->getSkin(), 2);
    EXPECT_TRUE (settings->isFavourite ("Lead"));

    // Held a little longer, then let go: the changes follow.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    holder.reset();
    const test::Watchdog watchdog ("changes written once the lock is free", 30000 * test::kWatchdogScale);
    while (readRawValue ("skin") != "2" || settings->hasPendingChanges())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_TRUE (locked);
    EXPECT_EQ (readRawValue ("skin"), "2");
    EXPECT_EQ (readRawValue ("favouriteNames"), "Lead");
    settings.reset();
}

} // namespace kestralum
