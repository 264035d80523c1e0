// Files whose audio ends sooner than they say: cut while they are read (a take still being
// written, replaced or trimmed by another program), or claiming more frames than they hold.
// The audio thread never waits on the reader, an export ends with what decoded, and the
// length shown follows the real end once it is known.
#include "engine/fileio/FilePlayer.h"
#include "engine/fileio/Mp3AudioFormat.h"
#include "engine/fileio/OfflineRenderer.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/StallingFormat.h"
#include "tests/support/StubProcessor.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace kestralum
{
namespace
{
constexpr double rate = 48000.0;
constexpr int watchdogMs = 20000;

void writeNoise (const juce::File& file, int frames)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    const int bits = file.hasFileExtension ("ogg") ? 16 : 24;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    const auto left = test::makeNoise (frames, 0.4f, 7), right = test::makeNoise (frames, 0.4f, 8);
    const float* channels[] = { left.data(), right.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, frames));
}

bool cutTo (const juce::File& file, double fraction)
{
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) ((double) file.getSize() * fraction)) == 0;
}

// Pulls audio from the player as a device would, a block at a time and a little faster than
// real time, so its reader thread keeps up. Returns the last block's peak.
float pullSeconds (FilePlayer& player, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;
    for (int done = 0; done < (int) (seconds * rate); done += 512)
    {
        player.getNextAudioBlock (buffer, 2, 512);
        peak = buffer.getMagnitude (0, 512);
        juce::Thread::sleep (1);
    }
    return peak;
}

// The checksum of an Ogg page: CRC-32 with the polynomial 0x04c11db7, unreflected, from 0.
juce::uint32 oggChecksum (const juce::uint8* page, size_t length)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= (juce::uint32) page[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Rewrites the position each audio page of an Ogg file states (its granule position), as a
// damaged or badly made file may, and mends the page's checksum so only the position lies.
void restateOggPositions (const juce::File& file, const std::function<juce::int64 (int page, juce::int64 stated)>& restate)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* d = static_cast<juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    int page = 0;
    for (size_t at = 0; at + 27 <= size; ++page)
    {
        ASSERT_EQ (std::memcmp (d + at, "OggS", 4), 0);
        const size_t segments = d[at + 26];
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += d[at + 27 + i];
        ASSERT_LE (at + length, size);

        const auto stated = (juce::int64) juce::ByteOrder::littleEndianInt64 (d + at + 6);
        if (stated > 0)
        {
            const auto restated = (juce::uint64) restate (page, stated);
            for (int i = 0; i < 8; ++i)
                d[at + 6 + (size_t) i] = (juce::uint8) (restated >> (8 * i));
            std::memset (d + at + 22, 0, 4);
            const auto crc = oggChecksum (d + at, length);
            for (int i = 0; i < 4; ++i)
                d[at + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
        }
        at += length;
    }
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// The share of blocks with sound in them over the next seconds of playback.
double soundShare (FilePlayer& player, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    int blocks = 0, sounding = 0;
    for (int done = 0; done < (int) (seconds * rate); done += 512, ++blocks)
    {
        player.getNextAudioBlock (buffer, 2, 512);
        sounding += buffer.getMagnitude (0, 512) > 0.1f ? 1 : 0;
        juce::Thread::sleep (1);
    }
    return blocks > 0 ? (double) sounding / blocks : 0.0;
}

// Passes audio through and counts it; runs a test's action at a set point of the render.
class CountingProcessor : public test::StubProcessor
{
public:
    CountingProcessor()
        : test::StubProcessor ("Counting")
    {
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        processed += buffer.getNumSamples();
        if (onFrame && processed >= actionFrame)
            std::exchange (onFrame, nullptr)();
    }
    using juce::AudioProcessor::processBlock;

    std::atomic<juce::int64> processed { 0 };
    juce::int64 actionFrame = 0;
    std::function<void()> onFrame;
};

const char* const cutFiles[] = { "take.flac", "take.ogg", "take.wav", "take.aiff" };
} // namespace

TEST (FilePlayerFileEnd, AFileCutWhileItPlaysEndsThereAndTheAudioCallbackRunsOn)
{
    const auto folder = test::makeTemporaryFolder ("cut-playing");
    for (const auto* name : cutFiles)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        writeNoise (file, 4 * (int) rate);

        FilePlayer player;
        player.prepareToPlay (rate, 512);
        player.setLooping (false);
        ASSERT_TRUE (player.loadFile (file));
        player.play();
        EXPECT_GT (pullSeconds (player, 0.3), 0.1f);

        ASSERT_TRUE (cutTo (file, 0.25));
        {
            const test::Watchdog watchdog (std::string ("playing the cut ") + name, watchdogMs);
            pullSeconds (player, 5.0);
        }
        EXPECT_FALSE (player.isPlaying());
        EXPECT_LT (player.getLengthSeconds(), 2.0) << "the length shown still reaches past the cut";
    }
}

TEST (FilePlayerFileEnd, TheAudioCallbackNeverWaitsForAStalledReader)
{
    const auto folder = test::makeTemporaryFolder ("stalled");
    const auto file = folder.getChildFile ("take.stall");
    ASSERT_TRUE (file.replaceWithData (juce::MemoryBlock ((size_t) rate * 40, true).getData(), (size_t) rate * 40));

    std::atomic<bool> stall { false };
    juce::WaitableEvent release;
    FilePlayer player;
    player.getFormatManager().registerFormat (new test::StallingFormat (stall, release), false);
    player.prepareToPlay (rate, 512);
    ASSERT_TRUE (player.loadFile (file));
    player.play();
    EXPECT_NEAR (pullSeconds (player, 0.2), 0.25f, 0.01f);

    stall.store (true);
    float lastPeak = 1.0f;
    {
        const test::Watchdog watchdog ("the audio callback while the reader hangs", watchdogMs);
        juce::AudioBuffer<float> buffer (2, 512);
        // At a device's pace first, so the reader is stuck while what it read is still played,
        // then on past everything it read.
        for (int block = 0; block < 440; ++block)
        {
            player.getNextAudioBlock (buffer, 2, 512);
            lastPeak = buffer.getMagnitude (0, 512);
            juce::Thread::sleep (block < 40 ? 10 : 1);
        }
    }
    EXPECT_EQ (lastPeak, 0.0f) << "what was never read plays as silence";
    stall.store (false);
    release.signal();
}

TEST (OfflineRendererFileEnd, AFileCutDuringTheExportEndsItAndCancelStillWorks)
{
    const auto folder = test::makeTemporaryFolder ("cut-export");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int frames = 10 * (int) rate;

    for (const auto* name : cutFiles)
    {
        for (const bool cancel : { false, true })
        {
            SCOPED_TRACE (juce::String (name) + (cancel ? " cancelled" : ""));
            const auto input = folder.getChildFile (name);
            writeNoise (input, frames);
            const auto output = folder.getChildFile ("out.wav");
            output.deleteFile();

            std::atomic<bool> cancelled { false };
            CountingProcessor processor;
            processor.actionFrame = (juce::int64) rate;
            processor.onFrame = [&] {
                EXPECT_TRUE (cutTo (input, 0.1));
                cancelled.store (cancel);
            };
            juce::String message;
            bool ok = false;
            {
                const test::Watchdog watchdog (std::string ("exporting the cut ") + name, watchdogMs);
                ok = OfflineRenderer::renderFileThroughProcessor ({ input, output, {} }, processor, formats, nullptr,
                                                                 [&] { return cancelled.load(); }, message);
            }
            if (cancel)
            {
                EXPECT_FALSE (ok);
                EXPECT_EQ (message, "Export cancelled");
                EXPECT_FALSE (output.exists());
            }
            else
            {
                EXPECT_TRUE (ok) << message;
                EXPECT_TRUE (message.startsWith ("Exported out.wav (" + juce::String (name) + " ended after ")) << message;
                EXPECT_LT (test::readAudioFile (output).length(), frames);
            }
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part.wav").size(), 0);
        }
    }
}

// A FLAC file of one second whose header claims far more: the export holds the one second,
// and the player shows one second once it has read to the real end.
TEST (OfflineRendererFileEnd, AClaimedLengthBeyondTheAudioIsNeverWritten)
{
    const auto folder = test::makeTemporaryFolder ("claims");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int frames = (int) rate;

    for (const juce::uint64 claim : { (juce::uint64 { 1 } << 36) - 1, (juce::uint64) frames + 100000 })
    {
        SCOPED_TRACE (claim);
        const auto input = folder.getChildFile ("take.flac");
        writeNoise (input, frames);
        const auto decoded = test::readAudioFile (input);
        ASSERT_TRUE (test::claimFlacLength (input, claim));

        {
            const test::Watchdog watchdog ("exporting a long claim", watchdogMs);
            const auto output = folder.getChildFile ("out.wav");
            CountingProcessor processor;
            juce::String message;
            const auto runaway = [&processor] { return processor.processed.load() > 10 * frames; };
            ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ input, output, {} }, processor, formats, nullptr,
                                                                     runaway, message))
                << message;
            EXPECT_EQ (message, "Exported out.wav (take.flac ended after 1.0 s, sooner than its header said)");
            const auto exported = test::readAudioFile (output);
            ASSERT_EQ (exported.length(), frames);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_LT (test::maxDifference (exported.channels[(size_t) c], decoded.channels[(size_t) c]), 1.5 / 8388608.0) << c;
            }
            EXPECT_EQ (processor.processed.load(), frames);
        }

        {
            const test::Watchdog watchdog ("playing a long claim", watchdogMs);
            FilePlayer player;
            player.prepareToPlay (rate, 512);
            ASSERT_TRUE (player.loadFile (input));
            EXPECT_GT (player.getLengthSeconds(), 2.0); // the claim, until the end is found
            player.play();
            pullSeconds (player, 3.0);
            EXPECT_DOUBLE_EQ (player.getLengthSeconds(), 1.0);
        }
    }
}

// Ogg files whose pages state positions that lie: every one far too large (a file of three
// seconds claiming almost an hour), or one jump of 20 s halfway. Decoded straight on, each
// holds its three seconds: the export writes those and ends, and the player ends there too.
TEST (OfflineRendererFileEnd, AnOggFileWhosePagesStateFalsePositionsGivesWhatItHolds)
{
    const auto folder = test::makeTemporaryFolder ("ogg-positions");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int frames = 3 * (int) rate;
    const auto clean = folder.getChildFile ("clean.ogg");
    writeNoise (clean, frames);
    const auto decoded = test::readAudioFile (clean);
    ASSERT_EQ (decoded.length(), frames);

    const std::pair<const char*, std::function<juce::int64 (int, juce::int64)>> lies[] = {
        { "every position far too large", [] (int, juce::int64 stated) { return stated * 1000; } },
        { "a jump of 20 s halfway",
          [] (int page, juce::int64 stated) { return page >= 4 ? stated + 20 * (juce::int64) rate : stated; } },
    };
    for (const auto& [name, lie] : lies)
    {
        SCOPED_TRACE (name);
        const auto input = folder.getChildFile ("take.ogg");
        ASSERT_TRUE (clean.copyFileTo (input));
        restateOggPositions (input, lie);
        const test::Watchdog watchdog (std::string ("false Ogg positions: ") + name, watchdogMs);

        {
            const auto output = folder.getChildFile ("out.wav");
            CountingProcessor processor;
            juce::String message;
            const auto runaway = [&processor] { return processor.processed.load() > 10 * frames; };
            EXPECT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ input, output, {} }, processor, formats, nullptr,
                                                                     runaway, message))
                << message;
            const auto exported = test::readAudioFile (output);
            // The last packet is cut to the stated end only when that end tells the truth.
            EXPECT_NEAR (exported.length(), frames, 2048);
            const auto compared = (size_t) std::min (frames, exported.length());
            for (int c = 0; c < 2; ++c)
            {
                const std::vector<float> wanted (decoded.channels[(size_t) c].begin(),
                                                 decoded.channels[(size_t) c].begin() + (long) compared);
                const std::vector<float> got (exported.channels[(size_t) c].begin(),
                                              exported.channels[(size_t) c].begin() + (long) compared);
                EXPECT_LT (test::maxDifference (got, wanted), 1.5 / 8388608.0) << c;
            }
        }
        {
            FilePlayer player;
            player.prepareToPlay (rate, 512);
            player.setLooping (false);
            ASSERT_TRUE (player.loadFile (input));
            player.play();
            pullSeconds (player, 5.0);
            EXPECT_NEAR (player.getLengthSeconds(), 3.0, 0.05);
        }
    }
}

// A FLAC file of one second whose header claims ten: once its end is found, every later pass
// of the loop and every seek back plays the second it holds, and a seek past the real end,
// before that end is known, neither silences the file for good nor leaves it without length.
TEST (FilePlayerFileEnd, AClaimedLengthBeyondTheAudioLoopsAndSeeksInsideWhatDecodes)
{
    const auto folder = test::makeTemporaryFolder ("claims-player");
    const auto input = folder.getChildFile ("take.flac");
    writeNoise (input, (int) rate);
    ASSERT_TRUE (test::claimFlacLength (input, 10 * (juce::uint64) rate));
    const test::Watchdog watchdog ("playing a long claim", watchdogMs);

    {
        SCOPED_TRACE ("looping");
        FilePlayer player;
        player.prepareToPlay (rate, 512);
        ASSERT_TRUE (player.loadFile (input));
        player.play();
        pullSeconds (player, 2.0);
        ASSERT_DOUBLE_EQ (player.getLengthSeconds(), 1.0);
        EXPECT_GT (soundShare (player, 3.0), 0.8) << "the passes after the first";
        player.setPositionSeconds (0.2);
        EXPECT_GT (soundShare (player, 0.5), 0.8) << "a seek back";
    }
    {
        SCOPED_TRACE ("a seek past the real end");
        FilePlayer player;
        player.prepareToPlay (rate, 512);
        player.setLooping (false);
        ASSERT_TRUE (player.loadFile (input));
        player.setPositionSeconds (5.0);
        player.play();
        EXPECT_EQ (soundShare (player, 1.5), 0.0);
        EXPECT_GE (player.getLengthSeconds(), 1.0);
        player.setPositionSeconds (0.2);
        player.play();
        EXPECT_GT (soundShare (player, 0.5), 0.8) << "a seek back";
        pullSeconds (player, 1.5);
        EXPECT_DOUBLE_EQ (player.getLengthSeconds(), 1.0);
    }
}

// A good MP3 whose last seconds are digital silence: the decoder meets the file's end with
// those seconds still in the bytes it read ahead, and they are audio, not a sign of a short
// file. Player and export keep the whole file, exactly as the decoder gives it.
TEST (OfflineRendererFileEnd, AGoodMp3KeepsItsSilentTail)
{
    const juce::File input (KESTRALUM_TEST_FIXTURES "/tone-then-silence.mp3");
    ASSERT_TRUE (input.existsAsFile());
    juce::AudioFormatManager formats;
    Mp3AudioFormat::registerReadableFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    ASSERT_NE (reader, nullptr);
    const int frames = (int) reader->lengthInSamples;
    ASSERT_EQ (reader->sampleRate, rate);
    ASSERT_EQ (frames, 168 * 1152); // 3.5 s of the 4 s decode to exact silence
    juce::AudioBuffer<float> decoded (1, frames);
    reader->read (&decoded, 0, frames, 0, true, false);

    const auto folder = test::makeTemporaryFolder ("mp3tail");
    {
        const test::Watchdog watchdog ("exporting an MP3", watchdogMs);
        const auto output = folder.getChildFile ("out.wav");
        CountingProcessor processor;
        juce::String message;
        ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ input, output, {} }, processor, formats, nullptr, {},
                                                                 message))
            << message;
        EXPECT_EQ (message, "Exported out.wav");
        const auto exported = test::readAudioFile (output);
        ASSERT_EQ (exported.length(), frames);
        const std::vector<float> expected (decoded.getReadPointer (0), decoded.getReadPointer (0) + frames);
        // Half a step from writing 24 bits, up to one more from reading them back as floats.
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (test::maxDifference (exported.channels[(size_t) c], expected), 1.5 / 8388608.0) << c;
    }
    {
        const test::Watchdog watchdog ("playing an MP3", watchdogMs);
        FilePlayer player;
        player.prepareToPlay (rate, 512);
        ASSERT_TRUE (player.loadFile (input));
        player.setLooping (false);
        player.play();
        pullSeconds (player, 4.5);
        EXPECT_DOUBLE_EQ (player.getLengthSeconds(), frames / rate);
    }
}

} // namespace kestralum
