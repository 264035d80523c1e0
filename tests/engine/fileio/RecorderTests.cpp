/*
 * Tests Recorder, which takes blocks of stereo audio from the audio thread through write() and
 * hands them to a writer thread named in the test that encodes them to a file. start picks the
 * file and format and can fail before anything is created; stop returns an Outcome with the file,
 * the counts and a text describing any problem. Blocks are dropped rather than waited for when the
 * writer lock is held or the queue is too small, and a stream factory lets HangingStream simulate
 * a disk that hangs, so the test can check that stop, the next start and destruction never wait on
 * it.
 */
#include "engine/fileio/Recorder.h"
#include "engine/fileio/CheckedOutputStream.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{
class RecorderTest : public ::testing::Test
{
protected:
    juce::File folder = test::makeTemporaryFolder ("recorder");
    Recorder recorder;

    // Feeds left and right in blocks as the audio thread would.
    void feed (const std::vector<float>& left, const std::vector<float>& right, int blockSize = 480)
    {
        // Splits both channels into blocks of blockSize, with a shorter last block: 960 samples at
        // 480 give two writes, and 70000 at a blockSize of 70000 give one. right must be at least
        // as long as left.
        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            const float* channels[2] = { left.data() + start, right.data() + start };
            recorder.write (channels, n);
        }
    }
};

// index selects the recording format in start and extensionForFormat; the remaining fields are
// what the file read back must show.
struct FormatCase
{
    int index;
    const char* extension;
    const char* formatName;
    int bits;
    double sampleRate;
};

std::ostream& operator<< (std::ostream& os, const FormatCase& c)
{
    return os << "format " << c.index << " at " << c.sampleRate << " Hz";
}

class RecorderFormat : public RecorderTest, public ::testing::WithParamInterface<FormatCase>
{
};

// A disk that stops answering: while stall is set, every write waits until the test releases it.
class HangingStream : public CheckedOutputStream
{
public:
    HangingStream (const juce::File& file, size_t bufferSize, std::atomic<bool>& failureFlag, std::atomic<bool>& stallFlag,
                   juce::WaitableEvent& releaseEvent, std::atomic<bool>& hungFlag, std::atomic<bool>& closedFlag)
        : CheckedOutputStream (file, bufferSize, failureFlag), stall (stallFlag), release (releaseEvent), hung (hungFlag),
          closed (closedFlag)
    {
    }

    ~HangingStream() override { closed = true; }

    // The stall flag is read on every write, so clearing it lets later writes through without
    // waiting.
    bool write (const void* data, size_t numBytes) override
    {
        if (stall.load())
        {
            hung = true;
            release.wait (-1);
        }
        return CheckedOutputStream::write (data, numBytes);
    }

private:
    std::atomic<bool>& stall;
    juce::WaitableEvent& release;
    std::atomic<bool>& hung;
    std::atomic<bool>& closed;
};
} // namespace

TEST_P (RecorderFormat, RecordsTwoChannelsAtTheGivenRate)
{
    const auto c = GetParam();
    EXPECT_EQ (Recorder::extensionForFormat (c.index), c.extension);

    // Half a second: 24000 samples at 48 kHz or 22050 at 44.1 kHz.
    const int length = (int) c.sampleRate / 2; // fits the writer's queue whole
    const auto left = test::makeSine (440.0, c.sampleRate, length, 0.5f);
    const auto right = test::makeSine (660.0, c.sampleRate, length, 0.25f);
    const auto file = folder.getChildFile (juce::String ("take") + c.extension);

    juce::String error;
    ASSERT_TRUE (recorder.start (file, c.sampleRate, c.index, &error)) << error;
    EXPECT_TRUE (recorder.isRecording());
    feed (left, right);
    // Counted as soon as write() queues the samples, before stop.
    EXPECT_EQ (recorder.getSamplesWritten(), length);
    const auto outcome = recorder.stop();
    EXPECT_FALSE (recorder.isRecording());

    EXPECT_TRUE (outcome.isComplete());
    EXPECT_EQ (outcome.describeProblem(), "");
    EXPECT_EQ (outcome.file, file);
    EXPECT_EQ (outcome.samplesWritten, length);

    const auto contents = test::readAudioFile (file);
    ASSERT_TRUE (contents.opened);
    EXPECT_EQ (contents.formatName, c.formatName);
    EXPECT_EQ (contents.numChannels(), 2);
    EXPECT_EQ (contents.sampleRate, c.sampleRate);
    EXPECT_EQ (contents.bitsPerSample, c.bits);
    EXPECT_EQ (contents.length(), length);

    // Index 2 is the Ogg case, which is lossy, so pitch within 2 cents and level within 0.2 dB are
    // checked instead of samples.
    if (c.index == 2)
    {
        // Lossy: the tones and their levels survive.
        EXPECT_NEAR (test::centsBetween (test::estimateFrequency (contents.channels[0], c.sampleRate), 440.0), 0.0, 2.0);
        EXPECT_NEAR (test::centsBetween (test::estimateFrequency (contents.channels[1], c.sampleRate), 660.0), 0.0, 2.0);
        EXPECT_NEAR (test::rmsDb (contents.channels[0]) - test::rmsDb (left), 0.0, 0.2);
        EXPECT_NEAR (test::rmsDb (contents.channels[1]) - test::rmsDb (right), 0.0, 0.2);
    }
    else
    {
        EXPECT_LT (test::maxDifference (contents.channels[0], left), 1.0e-6);
        EXPECT_LT (test::maxDifference (contents.channels[1], right), 1.0e-6);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, RecorderFormat,
                          ::testing::Values (FormatCase { 0, ".wav", "WAV file", 24, 48000.0 },
                                             FormatCase { 1, ".flac", "FLAC file", 24, 44100.0 },
                                             FormatCase { 2, ".ogg", "Ogg-Vorbis file", 16, 48000.0 },
                                             FormatCase { 7, ".wav", "WAV file", 24, 96000.0 }));

TEST_F (RecorderTest, OggRecordingUsesTheHighQualitySetting)
{
    // The same noise at the framework's default quality (4, 128 kbps) gives a much smaller file.
    const double rate = 48000.0;
    const auto left = test::makeNoise (96000, 0.3f, 1);
    const auto right = test::makeNoise (96000, 0.3f, 2);
    const auto file = folder.getChildFile ("noise.ogg");
    // Ogg recording uses format index 2; the reference below is written at quality index 4 for
    // comparison.
    ASSERT_TRUE (recorder.start (file, rate, 2));
    feed (left, right);
    recorder.stop();

    const auto reference = folder.getChildFile ("reference.ogg");
    {
        // Created without an owning pointer, since the writer takes the stream over once it is
        // created.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::OggVorbisAudioFormat().createWriterFor (
            new juce::FileOutputStream (reference), rate, 2, 16, {}, 4));
        ASSERT_NE (writer, nullptr);
        const float* channels[2] = { left.data(), right.data() };
        writer->writeFromFloatArrays (channels, 2, (int) left.size());
    }
    EXPECT_GT ((double) file.getSize(), 1.5 * (double) reference.getSize());
}

TEST_F (RecorderTest, RateZeroFailsAndCreatesNothing)
{
    const auto file = folder.getChildFile ("take.wav");
    juce::String error;
    // A rate of 0 is refused before any file or folder is created.
    EXPECT_FALSE (recorder.start (file, 0.0, 0, &error));
    EXPECT_EQ (error, "The audio device is not running.");
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RecorderTest, AnExistingFileIsNeverReplaced)
{
    const auto file = folder.getChildFile ("KESTRALUM 2026-12-13 09-41-07.wav");
    ASSERT_TRUE (file.replaceWithText ("first take"));
    ASSERT_TRUE (folder.getChildFile ("KESTRALUM 2026-12-13 09-41-07 2.wav").replaceWithText ("second take"));

    ASSERT_TRUE (recorder.start (file, 48000.0, 0));
    // The requested name and its " 2" variant both exist, so the recording goes to " 3".
    EXPECT_EQ (recorder.getLastFile(), folder.getChildFile ("KESTRALUM 2026-12-13 09-41-07 3.wav"));
    feed (std::vector<float> (960, 0.1f), std::vector<float> (960, 0.1f));
    EXPECT_EQ (recorder.stop().file, recorder.getLastFile());

    EXPECT_EQ (file.loadFileAsString(), "first take");
    EXPECT_EQ (folder.getChildFile ("KESTRALUM 2026-12-13 09-41-07 2.wav").loadFileAsString(), "second take");
    EXPECT_EQ (test::readAudioFile (recorder.getLastFile()).length(), 960);
}

TEST_F (RecorderTest, BusyAndOverfullBlocksAreLeftOutAndReported)
{
    const auto file = folder.getChildFile ("gaps.wav");
    ASSERT_TRUE (recorder.start (file, 48000.0, 0));

    const std::vector<float> a (480, 0.25f), b (480, 0.5f), c (480, -0.25f);
    feed (a, a);
    {
        // The message thread holds the recorder: the block is skipped, never waited for.
        const juce::SpinLock::ScopedLockType busy (recorder.getWriterLock());
        feed (b, b);
    }
    EXPECT_EQ (recorder.getSamplesWritten(), 480);
    feed (c, c);

    // More than the writer's queue holds at once is dropped whole.
    const std::vector<float> huge (70000, 0.75f);
    // One 70000-sample block is more than the queue holds, so none of it is written.
    feed (huge, huge, (int) huge.size());
    EXPECT_EQ (recorder.getSamplesWritten(), 960);
    EXPECT_EQ (recorder.getSamplesLost(), 480 + 70000);

    const auto outcome = recorder.stop();
    EXPECT_FALSE (outcome.isComplete());
    EXPECT_EQ (outcome.samplesLost, 480 + 70000);
    // 480 + 70000 = 70480 lost samples, and 70480 / 48000 = 1.468 s, shown as 1.47.
    EXPECT_EQ (outcome.describeProblem(), "The recording has gaps: 1.47 s of audio could not be recorded.");

    auto expected = a;
    expected.insert (expected.end(), c.begin(), c.end());
    const auto contents = test::readAudioFile (file);
    // The file holds a followed directly by c: the gaps are left out, not filled with silence.
    EXPECT_LT (test::maxDifference (contents.channels[0], expected), 1.0e-6);
}

TEST_F (RecorderTest, WritingWhileIdleDoesNothing)
{
    feed (std::vector<float> (480, 0.5f), std::vector<float> (480, 0.5f));
    EXPECT_EQ (recorder.getSamplesWritten(), 0);
    EXPECT_EQ (recorder.getSamplesLost(), 0);
    // stop without a recording returns an outcome with an empty file.
    EXPECT_EQ (recorder.stop().file, juce::File());
}

TEST_F (RecorderTest, StartingAgainClosesTheFirstRecording)
{
    const auto first = folder.getChildFile ("first.wav");
    const auto second = folder.getChildFile ("second.wav");
    ASSERT_TRUE (recorder.start (first, 48000.0, 0));
    feed (std::vector<float> (960, 0.5f), std::vector<float> (960, 0.5f));
    // Starting again while recording closes the first file, resets the counters and stores the
    // first recording's outcome.
    ASSERT_TRUE (recorder.start (second, 44100.0, 0));
    EXPECT_EQ (recorder.getSamplesWritten(), 0);
    EXPECT_EQ (recorder.getLastOutcome().file, first);
    EXPECT_EQ (recorder.getLastOutcome().samplesWritten, 960);
    EXPECT_EQ (test::readAudioFile (first).length(), 960);
    recorder.stop();
    EXPECT_EQ (test::readAudioFile (second).sampleRate, 44100.0);
}

TEST_F (RecorderTest, FailuresToOpenOrEncodeLeaveNoFile)
{
    // A file where a folder should be: nothing can be written below it.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    juce::String error;
    // The message gives the full path of the file that blocks the folder.
    EXPECT_FALSE (recorder.start (blocker.getChildFile ("take.wav"), 48000.0, 0, &error));
    EXPECT_EQ (error, "Could not write to " + blocker.getFullPathName());

    // FLAC has no such rate: the writer cannot be made and its empty file goes again.
    const auto flac = folder.getChildFile ("fast.flac");
    // The writer cannot be made at this rate, and the empty file opened for it must not remain.
    EXPECT_FALSE (recorder.start (flac, 2000000.0, 1, &error));
    EXPECT_EQ (error, "This format cannot record at 2000000 Hz.");
    EXPECT_FALSE (flac.exists());
    EXPECT_FALSE (recorder.isRecording());
}

TEST (RecorderHungDisk, StopAndTheNextRecordingNeverWaitForADiskThatHangs)
{
    const auto folder = test::makeTemporaryFolder ("recorder-hung");
    std::atomic<bool> stall { false }, never { false }, hung { false }, firstClosed { false }, laterClosed { false };
    juce::WaitableEvent release { true };
    int opened = 0;
    // The factory is called for each recording; only the first stream gets the stall flag, and
    // every later one gets never, which is never set.
    auto recorder = std::make_unique<Recorder> ([&] (const juce::File& file, size_t bufferSize, std::atomic<bool>& failed) {
        // Only the first recording's disk hangs.
        const bool first = opened++ == 0;
        return std::make_unique<HangingStream> (file, bufferSize, failed, first ? stall : never, release, hung,
                                                first ? firstClosed : laterClosed);
    });
    // Captures the unique_ptr by reference, so it always writes to the current recorder.
    const auto feed = [&recorder] (int blocks) {
        const std::vector<float> block (480, 0.5f);
        const float* channels[2] = { block.data(), block.data() };
        for (int b = 0; b < blocks; ++b)
            recorder->write (channels, 480);
    };
    // The first disk hangs until released at the end: a call that waited for it would never
    // return, and the watchdog ends the run.
    const test::Watchdog watchdog ("a recorder whose disk hangs", 30000 * test::kWatchdogScale);
    ASSERT_TRUE (recorder->start (folder.getChildFile ("hung.wav"), 48000.0, 0));
    ASSERT_NE (recorder->getWriterThread(), nullptr);
    EXPECT_EQ (recorder->getWriterThread()->getThreadName(), "KESTRALUM recorder");
    // Writes stall only from here on, so the file has already been opened normally.
    stall = true;
    // Keeps feeding until the writer thread reaches a write and hangs in it.
    while (! hung.load())
    {
        feed (10);
        juce::Thread::sleep (5);
    }

    Recorder::Outcome outcome;
    outcome = recorder->stop();
    // stop returns with stillWriting set instead of waiting for the hung write.
    EXPECT_TRUE (outcome.stillWriting) << "stop gave up waiting for the disk";
    EXPECT_FALSE (outcome.isComplete());
    EXPECT_TRUE (outcome.describeProblem().contains ("still being written")) << outcome.describeProblem();

    const auto next = folder.getChildFile ("next.wav");
    ASSERT_TRUE (recorder->start (next, 48000.0, 0));
    // 100 blocks of 480 give 48000 samples, one second at 48 kHz, the length checked below.
    feed (100);
    outcome = recorder->stop();
    // On a loaded machine even a good disk may take longer to close than stop waits.
    EXPECT_TRUE (outcome.isComplete() || outcome.stillWriting) << outcome.describeProblem();
    // Polls up to 3000 × 10 ms = 30 s for the file to reach full length when stop did not wait for
    // it.
    for (int i = 0; i < 3000 && ! (outcome.isComplete() || test::readAudioFile (next).length() == 48000); ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (test::readAudioFile (next).length(), 48000) << "the next recording is written while the old disk hangs";

    ASSERT_TRUE (recorder->start (folder.getChildFile ("last.wav"), 48000.0, 0));
    // Destroys the recorder while a recording is open and the first stream is still hung; this
    // must not wait for it.
    recorder.reset();
    EXPECT_FALSE (firstClosed.load()) << "the recorder went without waiting for the hung disk";

    // The stall is cleared before the release so the hung stream's later writes pass, and the loop
    // waits for it to close.
    stall = false;
    release.signal();
    while (! firstClosed.load()) // the hung recording is closed once its disk answers
        juce::Thread::sleep (5);
}

} // namespace kestralum
