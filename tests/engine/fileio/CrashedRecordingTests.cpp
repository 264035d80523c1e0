// A recording whose process dies mid-take (a kill, a crash, a host that goes down) leaves a
// file that opens with all but about the last second of what was recorded.
#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/Recorder.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestralum
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr juce::int64 recordedBeforeKill = 120000; // 2.5 s
constexpr float amplitude = 0.5f;

// The child: records a sine in blocks, at twice real time, until it is killed. What the
// recorder took is published to the parent after each block.
[[noreturn]] void recordUntilKilled (const juce::File& file, int formatIndex, std::atomic<std::int64_t>& taken)
{
    Recorder recorder;
    if (! recorder.start (file, rate, formatIndex))
        ::_exit (2);
    const auto sine = test::makeSine (441.0, rate, (int) rate, amplitude); // whole periods: it loops cleanly
    for (juce::int64 done = 0; done < 120 * (juce::int64) rate; done += block) // should the parent be gone
    {
        const auto at = (size_t) (done % (juce::int64) rate);
        const float* channels[2] = { sine.data() + at, sine.data() + at };
        recorder.write (channels, block);
        taken.store (recorder.getSamplesWritten());
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ::_exit (3);
}
} // namespace

TEST (CrashedRecording, EachFormatOpensWithAllButTheLastSecond)
{
    const auto folder = test::makeTemporaryFolder ("crashed-recording");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    void* shared = ::mmap (nullptr, sizeof (std::atomic<std::int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (shared, MAP_FAILED);

    for (int formatIndex = 0; formatIndex < 3; ++formatIndex)
    {
        const auto file = folder.getChildFile ("take" + Recorder::extensionForFormat (formatIndex));
        SCOPED_TRACE (file.getFileName());
        auto* taken = new (shared) std::atomic<std::int64_t> (0);

        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
            recordUntilKilled (file, formatIndex, *taken);

        // Killed mid-take once enough is recorded; the deadline only guards a child that stalls.
        int status = 0;
        bool exited = false;
        for (int waited = 0; taken->load() < recordedBeforeKill && waited < 20000 * test::kWatchdogScale; waited += 5)
        {
            if ((exited = ::waitpid (child, &status, WNOHANG) == child))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        const auto recorded = taken->load();
        if (! exited)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
        ASSERT_FALSE (exited) << "the child ended on its own with status " << status;
        ASSERT_GE (recorded, recordedBeforeKill);

        auto opened = AudioFileOpener::open (formats, file);
        ASSERT_NE (opened.reader, nullptr) << "problem " << (int) opened.problem;
        const auto length = opened.reader->lengthInSamples;
        EXPECT_GE (length, recorded - (juce::int64) rate);
        EXPECT_LE (length, recorded + 8 * block); // the few blocks taken between the count and the kill

        // What it holds is the recording.
        juce::AudioBuffer<float> start (2, (int) rate);
        ASSERT_TRUE (opened.reader->read (&start, 0, (int) rate, 0, true, true));
        EXPECT_NEAR (start.getMagnitude (0, (int) rate), amplitude, 0.02f);
        EXPECT_NEAR (start.getMagnitude (1, (int) rate), amplitude, 0.02f);

        // A WAV file's own header says so too, for any program that trusts it.
        if (formatIndex == 0)
        {
            std::unique_ptr<juce::AudioFormatReader> trusting (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (trusting, nullptr);
            EXPECT_GE (trusting->lengthInSamples, recorded - (juce::int64) rate);
        }
    }
    ::munmap (shared, sizeof (std::atomic<std::int64_t>));
}

} // namespace kestralum
