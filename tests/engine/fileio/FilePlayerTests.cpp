/*
 * Exercises FilePlayer through its public calls: the error text for missing paths, folders and
 * unsupported files, how mono and four-channel files reach a two-channel output, resampling to the
 * device rate, seek clamping, the rewind rule in play, looping switched off mid-play, the fade on
 * stop, and silence from an unprepared player. Each test writes WAV files of generated signals
 * into the fixture's folder, prepares the player at a device rate before loading where it needs
 * audio, calls play, then pulls blocks through getNextAudioBlock and measures them with the
 * support helpers.
 */
#include "engine/fileio/FilePlayer.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{
// gtest builds a new fixture for every test, so each test starts with its own FilePlayer that has
// no file loaded.
class FilePlayerTest : public ::testing::Test
{
protected:
    juce::File folder = test::makeTemporaryFolder ("player");
    FilePlayer player;

    // A failed write is only a non-fatal expectation, so the test carries on and its later ASSERT
    // on loadFile reports the problem.
    juce::File writeFile (const juce::String& name, const test::Channels& channels, double rate)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeWavFile (file, channels, rate));
        return file;
    }

    // Plays from the start and returns numSamples of device-rate audio on two channels. The
    // read-ahead buffer is filled when a file is loaded into a prepared player.
    test::Channels playAndPull (int numSamples, int blockSize = 512)
    {
        player.play();
        test::Channels out (2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The last block is shortened so exactly numSamples come back: 8192 with blocks of 512 is
        // 16 full blocks, while 1000 would be 512 then 488.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            // The buffer holds blockSize samples but only n are requested, and only those n are
            // copied out.
            player.getNextAudioBlock (buffer, 2, n);
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        }
        return out;
    }
};
} // namespace

TEST_F (FilePlayerTest, MissingPathIsNotFoundAndAFolderIsNamedSo)
{
    // Both a path that does not exist and a default-constructed juce::File must give the not-found
    // message with their full path and leave no file loaded.
    for (const auto& file : { folder.getChildFile ("missing.wav"), juce::File() })
    {
        juce::String error;
        EXPECT_FALSE (player.loadFile (file, &error));
        EXPECT_EQ (error, "File not found: " + file.getFullPathName());
        EXPECT_FALSE (player.hasFile());
    }

    juce::String error;
    // A folder that exists is reported apart from a missing path, by its file name rather than its
    // full path.
    EXPECT_FALSE (player.loadFile (folder, &error));
    EXPECT_EQ (error, "\"" + folder.getFileName() + "\" is a folder, not an audio file.");
    EXPECT_FALSE (player.hasFile());
}

TEST_F (FilePlayerTest, TextFileIsRejectedWithTheSupportedPatternsAndKeepsTheLoadedFile)
{
    const auto good = writeFile ("tone.wav", { test::makeSine (440.0, 48000.0, 4800) }, 48000.0);
    // A good file is loaded first so the test can check that a failed load leaves it in place.
    ASSERT_TRUE (player.loadFile (good));

    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    juce::String error;
    EXPECT_FALSE (player.loadFile (text, &error));

    const juce::String head = "\"notes.txt\" is not a supported audio file.\nSupported: ";
    EXPECT_TRUE (error.startsWith (head)) << error;
    // With false, false this returns the text after head, without head and case-sensitively: the
    // list of patterns alone.
    const auto patterns = error.fromFirstOccurrenceOf (head, false, false);
    for (auto* pattern : { "*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3" })
        EXPECT_TRUE (patterns.contains (pattern)) << pattern;
    // The list must begin with *.wav and separate patterns by two spaces, never by semicolons.
    EXPECT_TRUE (patterns.startsWith ("*.wav  *.")) << patterns;
    EXPECT_FALSE (patterns.containsChar (';'));

    EXPECT_TRUE (player.hasFile());
    EXPECT_EQ (player.getCurrentFile(), good);
}

TEST_F (FilePlayerTest, MonoFilePlaysIdenticallyOnBothChannels)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (writeFile ("mono.wav", { test::makeSine (1000.0, 48000.0, 48000) }, 48000.0)));
    EXPECT_EQ (player.getFileChannels(), 1);

    // 8192 samples at 48 kHz are about 0.17 s, roughly 170 cycles of the 1 kHz tone; the channels
    // must match exactly, not just nearly.
    const auto out = playAndPull (8192);
    EXPECT_GT (test::rms (out[0]), 0.3);
    EXPECT_EQ (test::maxDifference (out[0], out[1]), 0.0);
    EXPECT_NEAR (test::centsBetween (test::estimateFrequency (out[0], 48000.0), 1000.0), 0.0, 5.0);
}

TEST_F (FilePlayerTest, FileWithFourChannelsPlaysItsFirstTwo)
{
    const int length = 48000;
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (writeFile ("quad.wav",
                                             { test::makeSine (500.0, 48000.0, length), test::makeSine (1500.0, 48000.0, length),
                                               test::makeSine (3000.0, 48000.0, length), test::makeNoise (length, 0.5f) },
                                             48000.0)));
    EXPECT_EQ (player.getFileChannels(), 4);

    // Channel 0 must carry the 500 Hz sine and channel 1 the 1500 Hz sine, each within 5 cents, so
    // the third and fourth file channels must not reach either output.
    const auto out = playAndPull (8192);
    EXPECT_NEAR (test::centsBetween (test::estimateFrequency (out[0], 48000.0), 500.0), 0.0, 5.0);
    EXPECT_NEAR (test::centsBetween (test::estimateFrequency (out[1], 48000.0), 1500.0), 0.0, 5.0);
}

TEST_F (FilePlayerTest, FileRateIsResampledToTheDeviceRate)
{
    struct Case { double fileRate, deviceRate; };
    // One upsampling case, one downsampling case and one with equal rates; each file holds
    // fileRate samples, so its length reads as one second whatever the rate.
    for (const auto c : { Case { 22050.0, 48000.0 }, Case { 96000.0, 44100.0 }, Case { 44100.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz file on a " + juce::String (c.deviceRate) + " Hz device");
        // Each case needs its own device rate, so it gets a fresh player; the same file name is
        // rewritten every time.
        FilePlayer local;
        local.prepareToPlay (c.deviceRate, 512);
        const auto file = writeFile ("tone.wav", { test::makeSine (1000.0, c.fileRate, (int) c.fileRate) }, c.fileRate);
        ASSERT_TRUE (local.loadFile (file));
        EXPECT_NEAR (local.getLengthSeconds(), 1.0, 1.0e-3);

        local.play();
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        // Eight blocks of 512 are 4096 device samples, about 85 ms at 48 kHz.
        for (int i = 0; i < 8; ++i)
        {
            local.getNextAudioBlock (buffer, 2, 512);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        EXPECT_GT (test::rms (out), 0.3);
        // Without resampling, a 22050 Hz file on a 48 kHz device would sound near 1000 × 48000 /
        // 22050 ≈ 2177 Hz, far outside 5 cents of 1 kHz.
        EXPECT_NEAR (test::centsBetween (test::estimateFrequency (out, c.deviceRate), 1000.0), 0.0, 5.0);
    }
}

TEST_F (FilePlayerTest, SeekingIsClampedToTheFile)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (writeFile ("one-second.wav", { test::makeSine (440.0, 48000.0, 48000) }, 48000.0)));
    player.setLooping (false); // with looping on, the end reads as the start

    struct Case { double requested, expected; };
    // A negative request clamps to 0 and one past the end to the length, one second here; the
    // tolerance is one sample at 48 kHz.
    for (const auto c : { Case { -3.0, 0.0 }, Case { 0.25, 0.25 }, Case { 100.0, 1.0 }, Case { 0.0, 0.0 } })
    {
        player.setPositionSeconds (c.requested);
        EXPECT_NEAR (player.getPositionSeconds(), c.expected, 1.0 / 48000.0) << c.requested;
    }
}

TEST_F (FilePlayerTest, PlayRewindsOnlyAtTheEndOfANonLoopingFile)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (writeFile ("one-second.wav", { test::makeSine (440.0, 48000.0, 48000) }, 48000.0)));

    struct Case { bool looping; double position, expectedAfterPlay; };
    // The rewind threshold of this one-second file lies between 0.95 s and 0.995 s: only the
    // non-looping case parked at 0.995 s comes back to 0.
    for (const auto c : { Case { false, 0.995, 0.0 }, Case { false, 0.95, 0.95 }, Case { true, 0.995, 0.995 } })
    {
        SCOPED_TRACE (juce::String (c.looping ? "looping, " : "not looping, ") + juce::String (c.position));
        // Stopping first makes each play() a start from rest.
        player.stop();
        player.setLooping (c.looping);
        player.setPositionSeconds (c.position);
        player.play();
        EXPECT_TRUE (player.isPlaying());
        EXPECT_NEAR (player.getPositionSeconds(), c.expectedAfterPlay, 1.0 / 48000.0);
    }
}

// Looping switched off after any number of wraps plays the current pass to its end and stops
// there; the position read never passes the length, looping or not, at any device rate.
TEST_F (FilePlayerTest, LoopSwitchedOffPlaysTheCurrentPassToItsEnd)
{
    struct Case { double fileRate, deviceRate; int wraps; };
    for (const auto c : { Case { 48000.0, 48000.0, 1 }, Case { 44100.0, 48000.0, 2 }, Case { 48000.0, 44100.0, 5 } })
    {
        SCOPED_TRACE (juce::String (c.wraps) + " wraps, " + juce::String (c.fileRate) + " Hz file on a "
                      + juce::String (c.deviceRate) + " Hz device");
        FilePlayer local;
        local.prepareToPlay (c.deviceRate, 512);
        // A quarter second of file: 12000 samples at 48 kHz, 11025 at 44.1 kHz.
        const int fileLength = (int) (0.25 * c.fileRate);
        ASSERT_TRUE (local.loadFile (writeFile ("dc.wav", { std::vector<float> ((size_t) fileLength, 0.5f) }, c.fileRate)));
        ASSERT_TRUE (local.isLooping());
        const double length = local.getLengthSeconds();

        // Blocks come faster than in real time: where the read-ahead has not caught up, the
        // position holds still for a moment, as it would after a dropout.
        juce::AudioBuffer<float> buffer (2, 512);
        double position = 0.0;
        // Pulls one block and, when the position has not moved since the last reading, sleeps 1 ms
        // so the read-ahead can catch up.
        const auto pull = [&]
        {
            local.getNextAudioBlock (buffer, 2, 512);
            const double now = local.getPositionSeconds();
            if (now == position)
                juce::Thread::sleep (1);
            position = now;
        };

        local.play();
        int wraps = 0;
        // Runs until the wanted number of wraps is seen and the current pass is at least 40%
        // through, so looping is switched off mid-pass; 5000 blocks bound the loop.
        for (int block = 0; block < 5000 && (wraps < c.wraps || position < 0.4 * length); ++block)
        {
            const double before = position;
            pull();
            ASSERT_LE (position, length);
            // A wrap shows as the position going backwards between two blocks.
            wraps += position < before ? 1 : 0;
        }
        ASSERT_EQ (wraps, c.wraps);
        const double offAt = position;

        local.setLooping (false);
        EXPECT_TRUE (local.isPlaying());
        // The 0.02 s of slack covers what the read-ahead and the last block may have moved since
        // offAt was read.
        EXPECT_NEAR (local.getPositionSeconds(), offAt, 0.02);
        for (int block = 0; block < 5000 && local.isPlaying(); ++block)
        {
            const double before = position;
            pull();
            ASSERT_LE (position, length);
            // Allows 0.02 s of backward jitter; a jump back to the start of the file would fail.
            ASSERT_GE (position, before - 0.02) << "the pass goes on, not back to the start";
        }
        EXPECT_FALSE (local.isPlaying());
        EXPECT_NEAR (local.getPositionSeconds(), length, 0.02);
    }
}

TEST_F (FilePlayerTest, StoppedPlayerFadesOutThenStaysSilentAndKeepsItsPosition)
{
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (writeFile ("dc.wav", { std::vector<float> (48000, 0.5f) }, 48000.0)));

    // The file is a constant 0.5, so the last sample of 2048 must read 0.5 once playback is under
    // way.
    const auto playing = playAndPull (2048);
    EXPECT_NEAR (playing[0].back(), 0.5f, 1.0e-3f);

    player.stop();
    EXPECT_FALSE (player.isPlaying());
    juce::AudioBuffer<float> buffer (2, 512);
    player.getNextAudioBlock (buffer, 2, 512);
    EXPECT_LT (std::abs (buffer.getSample (0, 255)), 0.01f); // faded over the first 256 samples
    // From sample 256 on, the first channel must be exact zero.
    EXPECT_EQ (buffer.getMagnitude (0, 256, 256), 0.0f);

    // Further blocks while stopped must be silent and must not move the position; only
    // stopAndRewind returns it to 0.
    const double position = player.getPositionSeconds();
    for (int i = 0; i < 4; ++i)
    {
        player.getNextAudioBlock (buffer, 2, 512);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    }
    EXPECT_EQ (player.getPositionSeconds(), position);

    player.stopAndRewind();
    EXPECT_EQ (player.getPositionSeconds(), 0.0);
}

TEST_F (FilePlayerTest, UnpreparedPlayerGivesSilence)
{
    ASSERT_TRUE (player.loadFile (writeFile ("dc.wav", { std::vector<float> (4800, 0.5f) }, 48000.0)));
    player.play();
    juce::AudioBuffer<float> buffer (2, 256);
    // The buffer is pre-filled with 0.7, so a zero magnitude shows the player wrote silence
    // instead of leaving the buffer untouched.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.7f, 256);
    player.getNextAudioBlock (buffer, 2, 256);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

} // namespace kestralum
