// A file whose reads hang (a network mount or a disk that stops answering) must never hold up
// the message thread: every call on the player returns while the read still hangs (it hangs
// until the test releases it, so a call that waited for it would never return and the watchdog
// ends the run), a newly loaded file plays while the old read still hangs, and the old reader is
// gone once its read returns.
#include "engine/fileio/FilePlayer.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/StallingFormat.h"
#include "tests/support/ToneLevel.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestralum
{
namespace
{
constexpr double rate = test::StallingFormat::rate;
constexpr int watchdogMs = 30000 * test::kWatchdogScale;

// False when the condition has not come true within a generous time: a hang, not a slow machine.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = watchdogMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

// Pulls audio as a device would, a little faster than real time; returns channel 0.
std::vector<float> pullSeconds (FilePlayer& player, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> left;
    for (int done = 0; done < (int) (seconds * rate); done += 512)
    {
        player.getNextAudioBlock (buffer, 2, 512);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        juce::Thread::sleep (1);
    }
    return left;
}

class FilePlayerStalledReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto folder = test::makeTemporaryFolder ("stalled-reader");
        stalledFile = folder.getChildFile ("take.stall");
        ASSERT_TRUE (stalledFile.replaceWithData (juce::MemoryBlock ((size_t) rate * 40, true).getData(), (size_t) rate * 40));
        goodFile = folder.getChildFile ("tone.wav");
        ASSERT_TRUE (test::writeWavFile (goodFile, { test::makeSine (440.0, rate, 4 * (int) rate, 0.5f) }, rate));

        player = std::make_unique<FilePlayer>();
        player->getFormatManager().registerFormat (new test::StallingFormat (stall, release), false);
        player->prepareToPlay (rate, 512);
        ASSERT_TRUE (player->loadFile (stalledFile));
        player->play();
        pullSeconds (*player, 0.1);

        stall.store (true);
        const test::Watchdog watchdog ("waiting for the read to hang", watchdogMs);
        juce::AudioBuffer<float> buffer (2, 512);
        while (test::StallingFormat::hungReads.load() == 0)
        {
            player->getNextAudioBlock (buffer, 2, 512);
            juce::Thread::sleep (1);
        }
    }

    void TearDown() override
    {
        stall.store (false);
        release.signal();
        player.reset();
        EXPECT_TRUE (waitFor ([] { return test::StallingFormat::liveReaders.load() == 0; }))
            << "a reader left behind was never deleted";
    }

    // Lets the hung read return; true when the reader it belonged to is then deleted.
    bool releaseAndSeeTheOldReaderGo()
    {
        stall.store (false);
        release.signal();
        return waitFor ([] { return test::StallingFormat::liveReaders.load() == 0; });
    }

    juce::File stalledFile, goodFile;
    std::atomic<bool> stall { false };
    juce::WaitableEvent release { true };
    std::unique_ptr<FilePlayer> player;
};
} // namespace

TEST_F (FilePlayerStalledReader, EveryCallReturnsAtOnceAndANewFilePlaysWhileTheOldReadHangs)
{
    const test::Watchdog watchdog ("calls on a player whose reader hangs", watchdogMs);
    struct Call
    {
        const char* name;
        std::function<void()> action;
    };
    const Call calls[] {
        { "stop", [this] { player->stop(); } },
        { "seek", [this] { player->setPositionSeconds (3.0); } },
        { "loop off", [this] { player->setLooping (false); } },
        { "play", [this] { player->play(); } },
        { "stop and rewind", [this] { player->stopAndRewind(); } },
        { "load another file", [this] { EXPECT_TRUE (player->loadFile (goodFile)); } },
    };
    for (const auto& call : calls)
    {
        call.action();
        EXPECT_EQ (test::StallingFormat::hungReads.load(), 1) << call.name << " returned with the read still hanging";
    }

    EXPECT_EQ (player->getCurrentFile(), goodFile);
    ASSERT_NE (player->getReaderThread(), nullptr);
    EXPECT_EQ (player->getReaderThread()->getThreadName(), "KESTRALUM file reader");
    EXPECT_TRUE (player->getReaderThread()->isThreadRunning());
    player->play();
    const auto played = pullSeconds (*player, 0.4);
    const std::vector<float> tail (played.end() - 9600, played.end());
    EXPECT_NEAR (test::toneLevelDb (tail, 440.0, rate), -6.02, 0.5) << "the new file plays while the old read hangs";

    EXPECT_TRUE (releaseAndSeeTheOldReaderGo());
}

TEST_F (FilePlayerStalledReader, DestroyingThePlayerReturnsAtOnceAndTheReaderGoesWhenItsReadReturns)
{
    const test::Watchdog watchdog ("destroying a player whose reader hangs", watchdogMs);
    player.reset();
    EXPECT_EQ (test::StallingFormat::hungReads.load(), 1) << "destroyed with the read still hanging";
    EXPECT_EQ (test::StallingFormat::liveReaders.load(), 1) << "the hung reader is left to its read";
    EXPECT_TRUE (releaseAndSeeTheOldReaderGo());
}

} // namespace kestralum
