// The settings files as the disk holds them: links, a full disk, a file-size limit, several
// processes at once, and any text in a value.
#include "ui/SettingsFileReader.h"
#include "ui/SettingsFileWriter.h"
#include "ui/StandaloneSettings.h"
#include "ui/UiSettings.h"

#include "tests/support/ChildProcessRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestralum
{
namespace
{
// SetUp refuses to run unless this folder's name starts with the test-home prefix, because the
// tests delete files under it.
juce::File testHome() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
juce::File settingsFile() { return UiSettings::makeFileOptions().getDefaultFile(); }

// Scans whatever values the reader returns, whatever its outcome, and gives "<absent>" for a
// missing key so failures print a clear marker.
juce::String readValue (const juce::File& file, const juce::String& key)
{
    for (const auto& [name, value] : SettingsFileReader::read (file).values)
        if (name == key)
            return value;
    return "<absent>";
}

// Looks only directly in the folder and does not follow links; a writer that leaves its temporary
// file behind shows up here.
juce::StringArray temporaryFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, "*.tmp", juce::File::FollowSymlinks::no))
        names.add (child.getFileName());
    return names;
}

class SettingsOnDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (testHome().getFileName().startsWith ("kestralum-test-home-")) << testHome().getFullPathName();
        // Every test starts with no shared settings file and with its folder in place, so writers
        // never meet a missing directory.
        settingsFile().deleteFile();
        settingsFile().getParentDirectory().createDirectory();
    }
    void TearDown() override
    {
        settingsFile().deleteFile();
        // The link test creates this folder; removing it here keeps its target files from leaking
        // into later tests.
        testHome().getChildFile ("dotfiles").deleteRecursively();
    }
};
} // namespace

// Every code point, lone surrogates and control characters included, in values and in names.
TEST_F (SettingsOnDiskTest, WhatTheWriterWritesTheReaderReadsForEveryCodePoint)
{
    const auto file = testHome().getChildFile ("every-code-point.settings");
    constexpr juce::juce_wchar last = 0x10ffff;
    // 4096 code points per value and 32 values per file make 131072 code points per round trip, so
    // 9 files cover U+0001 to U+10FFFF.
    constexpr int perValue = 4096, perFile = 32;
    for (juce::juce_wchar first = 1; first <= last;)
    {
        juce::StringPairArray values (false);
        for (int v = 0; v < perFile && first <= last; ++v)
        {
            // Clamping to last + 1 makes the final value stop at U+10FFFF instead of running past
            // the Unicode range.
            const auto end = std::min<juce::juce_wchar> (last + 1, first + perValue);
            std::vector<juce::juce_wchar> characters;
            for (auto c = first; c < end; ++c)
                characters.push_back (c);
            // The zero ends the UTF-32 string, which is also why the loop starts at 1: a code
            // point 0 would cut the value short.
            characters.push_back (0);
            const juce::String value (juce::CharPointer_UTF32 (characters.data()));
            // A name with the value's first characters, so names meet them all too.
            values.set ("k" + juce::String::toHexString ((int) first) + value.substring (0, 8), value);
            first = end;
        }
        ASSERT_EQ (SettingsFileWriter::write (file, values), SettingsFileWriter::Outcome::written);
        const auto read = SettingsFileReader::read (file);
        // By the time this runs, first has already moved past the file's last value, so the
        // message names where the next file would begin.
        ASSERT_EQ (read.outcome, SettingsFileReader::Outcome::complete) << "from U+" << juce::String::toHexString ((int) first);
        ASSERT_EQ ((int) read.values.size(), values.size());
        for (const auto& [name, value] : read.values)
        {
            ASSERT_TRUE (values.containsKey (name)) << name;
            EXPECT_TRUE (values[name] == value) << "the value under " << name.substring (0, 7) << " differs";
        }
    }
    file.deleteFile();

    // The shared settings keep a favourite with a lone surrogate and every control character
    // over a restart, and the file stays theirs.
    juce::String odd = juce::String::charToString ((juce::juce_wchar) 0xd800) + "Lead";
    // The odd name opens with a lone high surrogate, carries every control character from 1 to
    // 0x1f and DEL, and ends with a lone low surrogate.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        odd += c;
    odd += juce::String::charToString ((juce::juce_wchar) 0x7f) + juce::String::charToString ((juce::juce_wchar) 0xdfff);
    {
        // This handle is released at the end of the block, before the second getUiSettings, so the
        // checks below see what the first handle left behind.
        auto settings = getUiSettings();
        settings->toggleFavourite (odd);
        settings->setModuleLayout (odd);
    }
    auto settings = getUiSettings();
    // An empty notice means loading raised no complaint about the file.
    EXPECT_EQ (settings->takeNotice(), juce::String());
    EXPECT_TRUE (settings->isFavourite (odd));
    EXPECT_TRUE (settings->getModuleLayout() == odd);
    EXPECT_FALSE (settingsFile().getSiblingFile (settingsFile().getFileName() + ".damaged").exists());
}

// A settings file kept in a dotfiles folder and linked into place stays a link: the file it
// leads to takes each change, and nothing is left beside either.
TEST_F (SettingsOnDiskTest, ALinkedSettingsFileIsWrittenThrough)
{
    struct Case
    {
        const char* name;
        bool relative;
        bool standalone;
    };
    // Every pairing of absolute or relative link text with the shared or the standalone settings
    // file.
    const Case cases[] = { { "absolute link, shared settings", false, false },
                           { "relative link, shared settings", true, false },
                           { "absolute link, standalone settings", false, true },
                           { "relative link, standalone settings", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dotfiles = testHome().getChildFile ("dotfiles");
        // Starting each case with an empty dotfiles folder keeps one case's target files from
        // satisfying the next case's checks.
        dotfiles.deleteRecursively();
        ASSERT_TRUE (dotfiles.createDirectory());
        const auto link = c.standalone ? testHome().getChildFile ("standalone/KESTRALUM.settings") : settingsFile();
        link.getParentDirectory().createDirectory();
        // symlink fails if anything already exists at the link path, so any earlier file or link
        // there is removed first.
        link.deleteFile();
        const auto target = dotfiles.getChildFile (link.getFileName());
        juce::StringPairArray kept;
        kept.set ("kept", "yes");
        // The target starts with a "kept" entry, so the checks below also show that the save kept
        // existing values rather than replacing the file.
        ASSERT_EQ (SettingsFileWriter::write (target, kept), SettingsFileWriter::Outcome::written);
        // Relative link text is resolved from the link's own folder; for the standalone case it
        // comes out as ../dotfiles/KESTRALUM.settings.
        const auto linkText = c.relative ? target.getRelativePathFrom (link.getParentDirectory()) : target.getFullPathName();
        ASSERT_EQ (::symlink (linkText.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        if (c.standalone)
        {
            StandaloneSettings settings (link);
            settings.setValue ("audioSetup", "changed");
            EXPECT_TRUE (settings.saveIfNeeded());
        }
        else
        {
            auto settings = getUiSettings();
            settings->setSkin (3);
            // No pending changes right after setSkin means the shared settings wrote the change at
            // once.
            EXPECT_FALSE (settings->hasPendingChanges());
        }

        // Had the save renamed a new file over the link's path, the link would now be a plain file
        // and both of these checks would fail.
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getLinkedTarget(), target);
        EXPECT_EQ (readValue (target, c.standalone ? "audioSetup" : "skin"), c.standalone ? "changed" : "3");
        EXPECT_EQ (readValue (target, "kept"), "yes");
        // Both the target's folder and the link's folder must be free of .tmp files.
        EXPECT_EQ (temporaryFilesIn (dotfiles).joinIntoString (","), juce::String());
        EXPECT_EQ (temporaryFilesIn (link.getParentDirectory()).joinIntoString (","), juce::String());
        link.deleteFile();
    }
}

// On a full disk nothing on disk is harmed, the changes wait, the user is told once, and they
// are written once there is room. A small disk of its own is mounted in a child process's own
// mount table, which needs the privilege to mount.
TEST_F (SettingsOnDiskTest, AFullDiskKeepsTheChangesAndSaysSoOnce)
{
    // Both unshare and mount need root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";

    const auto folder = settingsFile().getParentDirectory();
    const auto standaloneFile = folder.getChildFile ("standalone.settings");
    EXPECT_EQ (test::runInChild ([&] {
        // A private mount namespace, with the root remounted recursively private, keeps the 128
        // KiB tmpfs out of the parent's view; the tmpfs is mounted over the settings folder, so
        // the child starts with an empty folder there.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("none", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=128k") != 0)
            return false;

        auto settings = getUiSettings();
        settings->setSkin (1);
        StandaloneSettings standalone (standaloneFile);
        standalone.setValue ("audioSetup", "first");
        // The first saves must succeed while the disk still has room, or the rest of the check
        // means nothing.
        if (settings->hasPendingChanges() || ! standalone.saveIfNeeded())
            return false;
        const auto before = settingsFile().loadFileAsString();
        const auto standaloneBefore = standaloneFile.loadFileAsString();

        // Filled to the last block.
        const auto filler = folder.getChildFile ("filler");
        {
            const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0600);
            std::vector<char> block (4096, 'x');
            // Whole 4096-byte blocks are written until one fails, then single bytes take whatever
            // space is left, so no write can find room.
            while (::write (fd, block.data(), block.size()) > 0) {}
            while (::write (fd, block.data(), 1) > 0) {}
            ::close (fd);
        }

        settings->setSkin (2);
        settings->toggleFavourite ("Lead");
        standalone.setValue ("audioSetup", "second");
        const bool standaloneSaved = standalone.saveIfNeeded();
        const auto notice = settings->takeNotice();
        const auto standaloneNotice = standalone.takeNotice();
        // The second takeNotice on each object must come back empty: the disk-full message is
        // given once, not on every failed save.
        const bool keptAndTold = settings->hasPendingChanges() && settings->getSkin() == 2 && ! standaloneSaved
                                 && notice.contains ("disk is full") && standaloneNotice.contains ("disk is full")
                                 && settings->takeNotice().isEmpty() && standalone.takeNotice().isEmpty();
        // After the failed saves both files must read exactly as before and no temporary file may
        // remain.
        const bool unharmed = settingsFile().loadFileAsString() == before && standaloneFile.loadFileAsString() == standaloneBefore
                              && temporaryFilesIn (folder).isEmpty();

        filler.deleteFile();
        // With the filler gone there is room again, and the waiting changes, skin 2 and the
        // favourite "Lead", must reach disk.
        const bool savedWithRoom = settings->saveNow() && standalone.saveIfNeeded()
                                   && readValue (settingsFile(), "skin") == "2" && readValue (settingsFile(), "favouriteNames") == "Lead"
                                   && readValue (standaloneFile, "audioSetup") == "second";
        // Only a true or false leaves the child, so the notices are printed here to explain a
        // failure.
        if (! keptAndTold)
            std::cerr << "kept and told: " << notice << " / " << standaloneNotice << std::endl;
        if (! unharmed)
            std::cerr << "harmed: " << settingsFile().loadFileAsString() << std::endl;
        return keptAndTold && unharmed && savedWithRoom;
    }), "");
    standaloneFile.deleteFile();
}

// Past the process's file-size limit a write fails as an error, never as a signal that ends
// the process, and leaves no temporary file.
TEST_F (SettingsOnDiskTest, AWritePastTheFileSizeLimitIsAnErrorNotASignal)
{
    {
        // The inner block writes a first file with skin 1, so the child has real contents to
        // compare against.
        auto settings = getUiSettings();
        settings->setSkin (1);
    }
    const auto before = settingsFile().loadFileAsString();
    const auto standaloneFile = settingsFile().getSiblingFile ("standalone.settings");

    EXPECT_EQ (test::runInChild ([&] {
        // By default a write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process; the child
        // must instead return normally.
        const rlimit limit { 64, 64 };
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            return false;
        auto settings = getUiSettings();
        // 100 repeats of "tune:1," make 700 characters, far beyond the 64-byte limit; the
        // standalone value below is 700 characters too.
        settings->setModuleLayout (juce::String::repeatedString ("tune:1,", 100));
        StandaloneSettings standalone (standaloneFile);
        standalone.setValue ("audioSetup", juce::String::repeatedString ("device ", 100));
        const bool standaloneSaved = standalone.saveIfNeeded();
        // The standalone file did not exist before, so a failed save must not create it, even
        // partly.
        return settings->hasPendingChanges() && ! standaloneSaved && ! standaloneFile.exists()
               && settingsFile().loadFileAsString() == before && temporaryFilesIn (settingsFile().getParentDirectory()).isEmpty();
    }), "");
}

// Several processes add a favourite each while another, stalled with the lock held, holds an
// older picture of the file: none writes over the other, and every change is in the file.
TEST_F (SettingsOnDiskTest, ProcessesThatWaitForTheLockLoseNoOneElsesChange)
{
    const auto lockPath = settingsFile().withFileExtension (".settings.lock").getFullPathName();
    // Each round adds one favourite per process plus one from the stalled holder, so 2 × (8 + 1) =
    // 18 are expected at the end.
    constexpr int rounds = 2, processes = 8;
    for (int round = 0; round < rounds; ++round)
    {
        int ready[2];
        // The pipe lets the parent wait until the holder has the lock and has read the file before
        // the other processes start.
        ASSERT_EQ (::pipe (ready), 0);
        const pid_t holder = ::fork();
        if (holder == 0)
        {
            const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT, 0600);
            struct flock request {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET;
            // F_SETLKW blocks until the lock is granted; zero l_start and l_len cover the whole
            // file.
            if (fd < 0 || ::fcntl (fd, F_SETLKW, &request) != 0)
                ::_exit (1);
            // A process that has read the file under the lock and stalls before it writes (swapped
            // out), for longer than any patience for an unlocked write ever was; then it writes
            // the picture it read, with its own change.
            juce::StringPairArray values (false);
            for (const auto& [key, value] : SettingsFileReader::read (settingsFile()).values)
                values.set (key, value);
            if (::write (ready[1], "x", 1) != 1)
                ::_exit (1);
            ::usleep (2500 * 1000);
            const auto before = values["favouriteNames"];
            // The holder adds its name to the favourites it read; in the first round, with none
            // read, the value becomes "Stalled 0".
            values.set ("favouriteNames", before + (before.isEmpty() ? "" : "|") + "Stalled " + juce::String (round));
            ::_exit (SettingsFileWriter::write (settingsFile(), values) == SettingsFileWriter::Outcome::written ? 0 : 1);
        }
        char c = 0;
        // Blocks until the holder writes its byte, meaning it now holds the lock and has read the
        // file.
        ASSERT_EQ (::read (ready[0], &c, 1), 1);
        ::close (ready[0]);
        ::close (ready[1]);

        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p)
        {
            const pid_t child = ::fork();
            if (child == 0)
            {
                auto settings = getUiSettings();
                settings->toggleFavourite ("Round " + juce::String (round) + " process " + juce::String (p));
                // The handle is released before _exit, because _exit would skip its destructor and
                // any work done there.
                settings.reset();
                ::_exit (0);
            }
            children.push_back (child);
        }

        // One 30-second deadline covers all the children together, not each child separately.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (const pid_t child : children)
        {
            int status = 0;
            while (::waitpid (child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            // A child still running at the deadline is killed and reaped; its status then shows a
            // signal, so the expectation below fails.
            if (std::chrono::steady_clock::now() >= until)
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
            }
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        }
        int status = 0;
        ::waitpid (holder, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    auto settings = getUiSettings();
    const auto& favourites = settings->getFavourites();
    // Any favourite lost by one process writing over another's change makes the count fall short
    // of 18.
    EXPECT_EQ (favourites.size(), rounds * (processes + 1)) << favourites.joinIntoString (", ");
}

} // namespace kestralum
