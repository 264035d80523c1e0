/*
 * Tests the offline export of an audio file through a processor in two ways: the static
 * renderFileThroughProcessor call, checked directly, and an OfflineRenderer object that runs
 * exports on its own thread and reports through a callback that the tests receive by pumping the
 * message loop with pumpUntil. DelayProcessor is a processor whose output can be predicted
 * exactly, and quantised inputs make 24-bit WAV round trips bit-exact, so most checks demand
 * equality. FileSizeLimit and StallingStream stand in for a full or hanging disk. The last tests
 * render through the product's own processor and check alignment by cross-correlation.
 */
#include "engine/fileio/CheckedOutputStream.h"
#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/OfflineRenderer.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "tests/support/StubProcessor.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kestralum
{
namespace
{
// A pure delay of its reported latency, with a bypass parameter and a one-byte state.
class DelayProcessor : public test::StubProcessor
{
public:
    // The latency is only stored here; it is reported to the host and the delay lines are sized in
    // prepareToPlay, so the processor must be prepared before it processes.
    explicit DelayProcessor (int latency)
        : test::StubProcessor ("Delay"),
          delay (latency)
    {
        // The processor owns the parameter once it is added; bypass keeps a raw pointer to it for
        // the state calls and getBypassParameter.
        addParameter (bypass = new juce::AudioParameterBool ("bypass", "Bypass", false));
    }

    // Lets a test observe when, and on which thread, the renderer destroys the processor it made.
    ~DelayProcessor() override
    {
        if (onDestroyed)
            onDestroyed();
    }

    // Each line holds delay + 1 samples, so a latency of 0 still gets a one-slot line that passes
    // samples straight through.
    void prepareToPlay (double, int) override
    {
        setLatencySamples (delay);
        for (auto& line : lines)
            line.assign ((size_t) delay + 1, 0.0f);
        writeIndex = 0;
    }

    // Writes each sample at writeIndex and reads the slot after it, which was written delay
    // samples earlier. With delay 2 the ring has 3 slots: samples 0 and 1 read zeros, and sample 2
    // reads slot 0, which holds input sample 0, so the output is the input delayed by exactly 2.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (onBlock)
            onBlock();
        // Sticky: once any block runs with bypass on, sawBypass stays true for the rest of the
        // render.
        sawBypass = sawBypass || bypass->get();
        const int size = delay + 1;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Only two channels are handled, so the buffer must have at least two.
            for (int c = 0; c < 2; ++c)
            {
                lines[(size_t) c][(size_t) writeIndex] = buffer.getSample (c, i);
                buffer.setSample (c, i, lines[(size_t) c][(size_t) ((writeIndex + 1) % size)]);
            }
            writeIndex = (writeIndex + 1) % size;
        }
    }
    using juce::AudioProcessor::processBlock;

    // The whole state is one byte, '1' for bypassed and '0' otherwise.
    void getStateInformation (juce::MemoryBlock& data) override { data.append (bypass->get() ? "1" : "0", 1); }
    // An empty state leaves bypass as it was.
    void setStateInformation (const void* data, int size) override
    {
        if (size > 0)
            *bypass = static_cast<const char*> (data)[0] == '1';
    }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }


    // Hooks set by the tests; onBlock runs on whichever thread calls processBlock, so what it
    // captures must be safe to touch from there.
    std::function<void()> onBlock, onDestroyed;
    bool sawBypass = false;

private:
    int delay;
    juce::AudioParameterBool* bypass = nullptr;
    std::vector<float> lines[2];
    int writeIndex = 0;
};

// Reads the raw bytes of a file so a test can check that a render left it untouched.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Values on the 24-bit grid, so that writing and reading them back is exact.
std::vector<float> quantised (std::vector<float> v)
{
    // 8388608 is 2^23, the step of a 24-bit sample: 0.1 becomes 838860.8, rounds to 838861, and is
    // divided back, so writing at 24 bits and reading again gives the same float.
    for (auto& x : v)
        x = (float) std::round ((double) x * 8388608.0) / 8388608.0f;
    return v;
}

// Files cannot grow past a size while it lives, as on a full disk: a write beyond it fails
// (and does not raise the signal that would end the process).
class FileSizeLimit
{
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = saved;
        // The soft limit may not exceed the hard one, so the requested size is capped at rlim_max.
        limited.rlim_cur = std::min (bytes, saved.rlim_max);
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    // The limit is restored before the signal handler, so no write can exceed a lowered limit
    // while the default action is back in place.
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};

// A disk that stops answering: every write waits until the test releases it.
class StallingStream : public CheckedOutputStream
{
public:
    // Wraps a CheckedOutputStream; the flags and the event belong to the test and must outlive the
    // stream.
    StallingStream (const juce::File& file, size_t bufferSize, std::atomic<bool>& failureFlag,
                    juce::WaitableEvent& releaseToUse, std::atomic<bool>& stalledFlag, std::atomic<bool>& closedFlag)
        : CheckedOutputStream (file, bufferSize, failureFlag), release (releaseToUse), stalled (stalledFlag), closed (closedFlag)
    {
    }

    // Tells the test when the renderer finally drops the stream.
    ~StallingStream() override { closed = true; }

    // Reports the stall before blocking; wait(-1) waits with no timeout, so the write returns only
    // after release is signalled.
    bool write (const void* data, size_t numBytes) override
    {
        stalled = true;
        release.wait (-1);
        return CheckedOutputStream::write (data, numBytes);
    }

private:
    juce::WaitableEvent& release;
    std::atomic<bool>& stalled;
    std::atomic<bool>& closed;
};

// Runs the message loop in 10 ms slices until done() holds or timeoutMs passes, then returns
// done() once more. Results from the export thread reach the tests through the message loop, so
// waiting without pumping it would never see them.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

class OfflineRendererTest : public ::testing::Test
{
protected:
    juce::File folder = test::makeTemporaryFolder ("render");
    juce::AudioFormatManager formats;

    // Registers readers and writers for WAV, AIFF, FLAC and Ogg Vorbis, which the compressed-input
    // test needs.
    OfflineRendererTest() { formats.registerBasicFormats(); }

    juce::File writeInput (const juce::String& name, const test::Channels& channels, double rate)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeWavFile (file, channels, rate));
        return file;
    }

    // Lists leftover temporaries in the test folder only (not subfolders). A finished, failed or
    // cancelled render should leave none.
    juce::StringArray partFiles() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.part.wav"))
            names.add (f.getFileName());
        return names;
    }
};

struct RenderCase
{
    int length, channels, latency;
    double rate;
};

// Gives each parameterised case a readable description in gtest's failure output.
std::ostream& operator<< (std::ostream& os, const RenderCase& c)
{
    return os << c.length << " samples, " << c.channels << " channels, latency " << c.latency << ", " << c.rate << " Hz";
}

class RenderThroughDelay : public OfflineRendererTest, public ::testing::WithParamInterface<RenderCase>
{
};
} // namespace

TEST_P (RenderThroughDelay, OutputIsTheInputWithTheLatencyRemoved)
{
    // Each channel uses its own noise seed (7, 8, ...), so swapped or duplicated channels would
    // show up as differences.
    const auto c = GetParam();
    test::Channels input;
    for (int ch = 0; ch < c.channels; ++ch)
        input.push_back (quantised (test::makeNoise (c.length, 0.5f, (std::uint32_t) (7 + ch))));
    const auto inputFile = writeInput ("take.wav", input, c.rate);
    const OfflineRenderer::Job job { inputFile, folder.getChildFile ("take (KESTRALUM).wav"), {} };

    DelayProcessor processor (c.latency);
    std::atomic<float> progress { 0.0f };
    juce::String message;
    // A message is produced on success as well, and the render must end with progress at exactly
    // 1.
    ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor (job, processor, formats, &progress, {}, message)) << message;
    EXPECT_EQ (message, "Exported take (KESTRALUM).wav");
    EXPECT_EQ (progress.load(), 1.0f);

    const auto output = test::readAudioFile (job.output);
    ASSERT_TRUE (output.opened);
    EXPECT_EQ (output.formatName, "WAV file");
    EXPECT_EQ (output.numChannels(), 2);
    EXPECT_EQ (output.bitsPerSample, 24);
    EXPECT_EQ (output.sampleRate, c.rate);
    // Exact length: the latency is trimmed from the start and the tail is still delivered, even
    // when the latency exceeds the whole input.
    ASSERT_EQ (output.length(), c.length);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (test::maxDifference (output.channels[(size_t) ch], input[(size_t) std::min (ch, c.channels - 1)]), 0.0) << ch;

    EXPECT_TRUE (partFiles().isEmpty());
    EXPECT_TRUE (inputFile.existsAsFile());
}

// With a latency of 2048 and an input of 700, every output sample comes from audio still in the
// delay line when the input ends; the zero-length cases must still give a valid, empty file.
INSTANTIATE_TEST_SUITE_P (Lengths, RenderThroughDelay,
                          ::testing::Values (RenderCase { 48000 + 123, 2, 1024, 48000.0 }, // latency within the first blocks
                                             RenderCase { 700, 2, 2048, 96000.0 },        // input shorter than the latency
                                             RenderCase { 5000, 1, 300, 44100.0 },        // mono input
                                             RenderCase { 0, 2, 1024, 48000.0 },          // empty input
                                             RenderCase { 0, 2, 0, 48000.0 },             // nothing to process at all
                                             RenderCase { 1024, 2, 0, 22050.0 },
                                             RenderCase { 400000 + 77, 2, 700, 48000.0 }, // longer than the audio in flight
                                             RenderCase { 40000, 1, 9000, 44100.0 }));    // latency past the first writes

// Compressed files decode in pieces of their own; the render must hold exactly what a decode
// of the whole file gives, shifted by nothing.
TEST_F (OfflineRendererTest, CompressedInputsRenderAsTheyDecode)
{
    const auto left = quantised (test::makeNoise (100000, 0.4f, 3)), right = quantised (test::makeNoise (100000, 0.4f, 4));
    for (const juce::String extension : { ".flac", ".ogg", ".aiff" })
    {
        SCOPED_TRACE (extension);
        const auto inputFile = folder.getChildFile ("take" + extension);
        {
            auto* format = formats.findFormatForFileExtension (extension);
            ASSERT_NE (format, nullptr);
            auto stream = std::make_unique<juce::FileOutputStream> (inputFile);
            // Ogg Vorbis is written at 16 bits; the other formats at 24.
            const int bits = extension == ".ogg" ? 16 : 24;
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 44100.0, 2, bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The writer owns the stream once it is created, so the unique_ptr gives it up only
            // after creation has succeeded.
            stream.release();
            const float* channels[] = { left.data(), right.data() };
            ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, (int) left.size()));
        }
        const auto decoded = test::readAudioFile (inputFile);
        ASSERT_EQ (decoded.numChannels(), 2);

        DelayProcessor processor (300);
        juce::String message;
        const OfflineRenderer::Job job { inputFile, folder.getChildFile ("take (KESTRALUM).wav"), {} };
        ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor (job, processor, formats, nullptr, {}, message)) << message;
        const auto output = test::readAudioFile (job.output);
        // The render is compared with a decode of the compressed file rather than with the
        // original noise, because Ogg is lossy.
        ASSERT_EQ (output.length(), decoded.length());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (test::maxDifference (output.channels[(size_t) ch], decoded.channels[(size_t) ch]), 1.5 / 8388608.0)
                << ch; // within the 24-bit rounding
    }
}

TEST_F (OfflineRendererTest, BypassedStateRendersUnbypassed)
{
    const auto input = quantised (test::makeNoise (4000, 0.5f));
    // The saved state is the one byte "1", meaning bypassed.
    const OfflineRenderer::Job job { writeInput ("in.wav", { input, input }, 48000.0), folder.getChildFile ("out.wav"),
                                     juce::MemoryBlock ("1", 1) };
    DelayProcessor processor (256);
    juce::String message;
    ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor (job, processor, formats, nullptr, {}, message));
    // The test expects the renderer to keep bypass off during every block, even though the job's
    // state turns it on.
    EXPECT_FALSE (processor.sawBypass);

    // The product's own processor, handed a state saved with bypass on.
    KestralumAudioProcessor live;
    // Bypass is switched on in a live processor, and its saved state is handed to a separate
    // instance built with false; once rendered, that instance must show bypass off.
    live.parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    OfflineRenderer::Job liveJob = job;
    live.getStateInformation (liveJob.state);
    KestralumAudioProcessor privateProcessor (false);
    ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor (liveJob, privateProcessor, formats, nullptr, {}, message));
    EXPECT_EQ (privateProcessor.getBypassParameter()->getValue(), 0.0f);
}

TEST_F (OfflineRendererTest, NeverWritesOverItsInput)
{
    const auto input = quantised (test::makeNoise (3000, 0.5f));
    DelayProcessor processor (100);
    juce::String message;

    // The output named as the input is refused.
    const auto take = writeInput ("take.wav", { input }, 48000.0);
    const auto before = contentsOf (take);
    // Refused before anything is read or written: the message names the full path and the file
    // keeps its bytes.
    EXPECT_FALSE (OfflineRenderer::renderFileThroughProcessor ({ take, take, {} }, processor, formats, nullptr, {}, message));
    EXPECT_EQ (message, "Cannot export a file onto itself: " + take.getFullPathName());
    EXPECT_EQ (contentsOf (take), before);

    // An input whose name is what a temporary file of the output might be called survives.
    const auto partInput = writeInput ("song.part.wav", { input }, 48000.0);
    const auto partBefore = contentsOf (partInput);
    // The output's temporary file could take the same name as this input; the test requires the
    // input to survive and channel 1 of the output to match it exactly.
    ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ partInput, folder.getChildFile ("song.wav"), {} }, processor,
                                                             formats, nullptr, {}, message))
        << message;
    EXPECT_EQ (contentsOf (partInput), partBefore);
    EXPECT_EQ (test::maxDifference (test::readAudioFile (folder.getChildFile ("song.wav")).channels[1], input), 0.0);
}

TEST_F (OfflineRendererTest, UnreadableInputOrUnwritableFolderIsReported)
{
    DelayProcessor processor (0);
    juce::String message;
    // Text is not audio, so no registered format can read it; the message names only the file.
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_FALSE (OfflineRenderer::renderFileThroughProcessor ({ text, folder.getChildFile ("out.wav"), {} }, processor,
                                                              formats, nullptr, {}, message));
    EXPECT_EQ (message, "Could not read notes.txt");

    const auto input = writeInput ("in.wav", { std::vector<float> (100, 0.25f) }, 48000.0);
    // A plain file stands where the output's folder should be, so nothing can be created below it;
    // the message gives the blocker's full path.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (OfflineRenderer::renderFileThroughProcessor ({ input, blocker.getChildFile ("out.wav"), {} }, processor,
                                                              formats, nullptr, {}, message));
    EXPECT_EQ (message, "Could not write to " + blocker.getFullPathName());
}

TEST_F (OfflineRendererTest, FullDiskStopsTheRenderAndLeavesTheOldOutput)
{
    // 10 s of stereo come to 2.9 MB of 24-bit WAV, more than the render holds in flight; the
    // limits fall early and later in it.
    const auto input = quantised (test::makeNoise (480000, 0.5f));
    const auto inputFile = writeInput ("in.wav", { input, input }, 48000.0);
    const auto output = folder.getChildFile ("out.wav");

    // A 24-bit stereo frame takes 6 bytes, so 20000 bytes stop the file after about 3333 frames,
    // and 700000 bytes after about 116666 frames, roughly 2.4 s at 48 kHz.
    for (const rlim_t limit : { rlim_t { 20000 }, rlim_t { 700000 } })
    {
        SCOPED_TRACE (limit);
        // An earlier export is planted at the output path; a failed render must leave it as it
        // was.
        ASSERT_TRUE (output.replaceWithText ("the previous export"));
        DelayProcessor processor (512);
        int processed = 0;
        // Counts 512 per processBlock call as a rough count of the samples processed.
        processor.onBlock = [&] { processed += 512; };
        std::atomic<float> progress { 0.0f };
        juce::String message;
        bool ok = true;
        {
            // The limit holds only inside this scope, so the checks below and the reads of the
            // files run without it.
            const FileSizeLimit full (limit);
            ok = OfflineRenderer::renderFileThroughProcessor ({ inputFile, output, {} }, processor, formats, &progress, {},
                                                              message);
        }
        EXPECT_FALSE (ok);
        EXPECT_EQ (message, "Writing failed (disk full?)");
        EXPECT_EQ (output.loadFileAsString(), "the previous export");
        EXPECT_TRUE (partFiles().isEmpty());
        EXPECT_LT (progress.load(), 1.0f);
        // Only the early limit is held to the render stopping well short of the whole input.
        if (limit < 100000)
        {
            EXPECT_LT (processed, (int) input.size()) << "the render went on after the disk was full";
        }
    }
    // Reads the input back whole after both limits, confirming it was never written.
    EXPECT_EQ (test::maxDifference (test::readAudioFile (inputFile).channels[0], input), 0.0);
}

TEST_F (OfflineRendererTest, ExportRunsOnItsThreadAndRefusesASecondOneMeanwhile)
{
    // The manual-reset event is set and then stays open, so every block after the release passes
    // straight through.
    juce::WaitableEvent release { true }; // stays open once signalled
    std::atomic<bool> entered { false }, onMessageThread { false };
    // The renderer builds its processor from this factory for each export; the lambda captures
    // test locals by reference, so they must outlive the export.
    OfflineRenderer renderer ([&] {
        auto processor = std::make_unique<DelayProcessor> (64);
        processor->onBlock = [&] {
            onMessageThread = onMessageThread || juce::MessageManager::existsAndIsCurrentThread();
            entered = true;
            // Holds the first block up to 20 s, keeping the export running while the second start
            // is attempted.
            release.wait (20000);
        };
        return processor;
    });

    const auto input = quantised (test::makeNoise (5000, 0.5f));
    const OfflineRenderer::Job job { writeInput ("in.wav", { input, input }, 48000.0), folder.getChildFile ("out.wav"), {} };

    int firstCalls = 0, secondCalls = 0;
    bool firstOk = false;
    juce::String firstMessage;
    ASSERT_TRUE (renderer.startExport (job, [&] (bool ok, juce::String m) {
        ++firstCalls;
        firstOk = ok;
        firstMessage = m;
    }));
    ASSERT_TRUE (pumpUntil ([&] { return entered.load(); }));
    EXPECT_TRUE (renderer.isThreadRunning());
    // A second start during a running export returns false, and its callback must never be called.
    EXPECT_FALSE (renderer.startExport (job, [&] (bool, juce::String) { ++secondCalls; }));

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return firstCalls > 0; }));
    // Nothing is expected here; the 200 ms of pumping gives a wrongly queued second callback time
    // to arrive before the counts are checked.
    pumpUntil ([] { return false; }, 200); // a late second call would arrive by now
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);
    EXPECT_TRUE (firstOk);
    EXPECT_EQ (firstMessage, "Exported out.wav");
    EXPECT_EQ (renderer.progress.load(), 1.0f);
    // Confirms that no block was processed on the message thread.
    EXPECT_FALSE (onMessageThread.load());
    EXPECT_EQ (test::maxDifference (test::readAudioFile (job.output).channels[0], input), 0.0);
}

TEST_F (OfflineRendererTest, CancelLeavesTheOldOutputAndNoTemporaryFile)
{
    juce::WaitableEvent release { true }; // stays open once signalled
    std::atomic<bool> entered { false };
    OfflineRenderer renderer ([&] {
        auto processor = std::make_unique<DelayProcessor> (64);
        processor->onBlock = [&] {
            entered = true;
            release.wait (20000);
        };
        return processor;
    });

    const auto output = folder.getChildFile ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("the previous export"));
    const OfflineRenderer::Job job { writeInput ("in.wav", { test::makeNoise (48000, 0.5f) }, 48000.0), output, {} };

    bool done = false, result = true;
    juce::String message;
    ASSERT_TRUE (renderer.startExport (job, [&] (bool ok, juce::String m) {
        done = true;
        result = ok;
        message = m;
    }));
    ASSERT_TRUE (pumpUntil ([&] { return entered.load(); }));
    // While the first block is held, the render's temporary file already exists in the folder.
    EXPECT_FALSE (partFiles().isEmpty()); // the render writes beside the output
    // The exit request is made before the block is released, so the render sees it as soon as
    // processBlock returns.
    renderer.signalThreadShouldExit();
    release.signal();

    ASSERT_TRUE (pumpUntil ([&] { return done; }));
    EXPECT_FALSE (result);
    EXPECT_EQ (message, "Export cancelled");
    EXPECT_EQ (output.loadFileAsString(), "the previous export");
    EXPECT_TRUE (partFiles().isEmpty());
    EXPECT_LT (renderer.progress.load(), 1.0f);
}

// The editor that owns the renderer closes while the disk hangs in a write: the close must
// not wait for the disk, and the export must still end cleanly once the disk answers.
TEST_F (OfflineRendererTest, ClosingDuringAStalledWriteReturnsAtOnceAndTheExportCleansUp)
{
    juce::WaitableEvent release { true }; // stays open once signalled
    std::atomic<bool> stalled { false }, streamClosed { false }, processorGone { false }, goneOnMessageThread { false };
    // The renderer lives in a unique_ptr so that resetting it stands for the owning editor
    // closing; the second factory makes the output stream, here one that hangs on its first write.
    auto renderer = std::make_unique<OfflineRenderer> (
        [&] {
            auto processor = std::make_unique<DelayProcessor> (64);
            processor->onDestroyed = [&] {
                goneOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                processorGone = true;
            };
            return processor;
        },
        [&] (const juce::File& file, size_t bufferSize, std::atomic<bool>& failed) -> std::unique_ptr<CheckedOutputStream> {
            return std::make_unique<StallingStream> (file, bufferSize, failed, release, stalled, streamClosed);
        });

    const auto output = folder.getChildFile ("out.wav");
    ASSERT_TRUE (output.replaceWithText ("the previous export"));
    const OfflineRenderer::Job job { writeInput ("in.wav", { test::makeNoise (96000, 0.5f) }, 48000.0), output, {} };
    bool called = false;
    ASSERT_TRUE (renderer->startExport (job, [&] (bool, juce::String) { called = true; }));
    ASSERT_TRUE (pumpUntil ([&] { return stalled.load(); }));

    // The write hangs until released below: a close that waited for it would never return.
    {
        const test::Watchdog watchdog ("closing during a stalled write", 30000 * test::kWatchdogScale);
        // If destruction waited for the hanging write it would never return, and the watchdog
        // would end the run.
        renderer.reset();
    }
    // The stream is still open because its write is still blocked; the export goes on after the
    // renderer is gone.
    EXPECT_FALSE (streamClosed.load()) << "closed with the write still hanging";
    release.signal();

    // After the release, the export must destroy the processor, close the stream and remove its
    // temporary file by itself.
    ASSERT_TRUE (pumpUntil ([&] { return processorGone.load() && streamClosed.load() && partFiles().isEmpty(); }));
    pumpUntil ([] { return false; }, 100); // a late result would arrive by now
    EXPECT_TRUE (goneOnMessageThread.load()); // where it was made, away from a running timer
    // The completion callback must not run once its renderer has been destroyed.
    EXPECT_FALSE (called);
    EXPECT_EQ (output.loadFileAsString(), "the previous export");
}

namespace
{
class RenderThroughProduct : public OfflineRendererTest
{
protected:
    static constexpr double rate = 48000.0;
    std::vector<float> voice;

    RenderThroughProduct()
    {
        // A steady C4 vowel, on the "Init" scale so the correction leaves it alone, in bursts
        // whose edges pin the alignment down.
        voice = quantised (test::makeSungVowel (test::midiToHz (60.0), rate, (int) rate * 2, 0.5f));
        // Silences every third 4800-sample slice (0.1 s at 48 kHz): samples 9600 to 14399, 24000
        // to 28799 and so on, giving sharp edges for the correlation to lock onto.
        for (size_t i = 0; i < voice.size(); ++i)
            if ((i / 4800) % 3 == 2)
                voice[i] = 0.0f;
    }

    // Exports the voice through the product's own processor, on "Init" with the given mix.
    test::AudioFileContents exportVoice (float mix)
    {
        KestralumAudioProcessor live;
        auto* mixParameter = live.parameters.getParameter ("mix");
        // The mix is given in the parameter's own range and converted to the normalised 0 to 1
        // value the host call expects.
        mixParameter->setValueNotifyingHost (mixParameter->convertTo0to1 (mix));
        OfflineRenderer::Job job { writeInput ("voice.wav", { voice }, rate), folder.getChildFile ("voice (KESTRALUM).wav"), {} };
        // The live processor's saved state, with its mix, travels in the job to the processor that
        // the renderer builds.
        live.getStateInformation (job.state);

        // A default-constructed renderer builds its own processor; the export runs on its thread
        // and is awaited by pumping the message loop.
        OfflineRenderer renderer;
        bool done = false, result = false;
        juce::String message;
        EXPECT_TRUE (renderer.startExport (job, [&] (bool ok, juce::String m) {
            done = true;
            result = ok;
            message = m;
        }));
        EXPECT_TRUE (pumpUntil ([&] { return done; }));
        EXPECT_TRUE (result) << message;
        return test::readAudioFile (job.output);
    }
};
} // namespace

TEST_F (RenderThroughProduct, DryVoiceComesOutAligned)
{
    // With the mix at 0 only the dry voice comes out, delayed inside by the latency.
    const auto output = exportVoice (0.0f);
    ASSERT_EQ (output.length(), (int) voice.size());
    EXPECT_GT (test::rms (output.channels[0]), 0.01);
    // The lag is searched over ±4096 samples; 0 means the dry path's internal delay was removed
    // exactly.
    EXPECT_EQ (test::crossCorrelationLag (voice, output.channels[0], 4096), 0);
    EXPECT_EQ (test::crossCorrelationLag (voice, output.channels[1], 4096), 0);
}

TEST_F (RenderThroughProduct, InitSoundComesOutAligned)
{
    const auto output = exportVoice (1.0f);
    ASSERT_EQ (output.length(), (int) voice.size());
    ASSERT_GT (test::rms (output.channels[0]), 0.01);
    // The shifted voice is resynthesised, so its peak may sit a sample or two off; without the
    // latency removed it would be 1024 samples late.
    EXPECT_NEAR (test::crossCorrelationLag (voice, output.channels[0], 4096), 0, 2);
    EXPECT_NEAR (test::crossCorrelationLag (voice, output.channels[1], 4096), 0, 2);
}

} // namespace kestralum
