// MP3 files as common encoders write them (MPEG-1, 2 and 2.5, CBR, VBR with and without a
// Xing frame, free format): the waveform, the player and the export give what mpg123, the
// reference decoder, gives for the same file, and seeking never makes sound the file lacks.
#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/fileio/OfflineRenderer.h"
#include "engine/fileio/ShortFileDecoder.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/StubProcessor.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>
#include <unistd.h>

namespace kestralum
{
namespace
{
// Time limit in milliseconds handed to each Watchdog below.
constexpr int watchdogMs = 60000;
// One step of a signed 24-bit sample in full scale: 2^23 steps span 0 to 1.
constexpr double oneLsbAt24Bits = 1.0 / 8388608.0;

// KESTRALUM_TEST_FIXTURES is a string literal that the adjacent "/mp3" joins.
juce::File fixture (const juce::String& name) { return juce::File (KESTRALUM_TEST_FIXTURES "/mp3").getChildFile (name); }

// Lowers the frame count of the Xing frame, as a tool that rewrote the file might have left it.
bool understateXingFrames (juce::MemoryBlock& bytes)
{
    auto* d = static_cast<juce::uint8*> (bytes.getData());
    // Needs 12 bytes from the tag on; the code reads bytes 4 to 7 after it as flags, and when the
    // lowest bit is set, the four bytes at offset 8 as a big-endian frame count.
    for (size_t i = 0; i + 12 <= bytes.getSize(); ++i)
        if (std::memcmp (d + i, "Xing", 4) == 0 && (d[i + 7] & 1) != 0)
        {
            const auto frames = juce::ByteOrder::bigEndianInt (d + i + 8);
            // Two thirds, rounded down: a count of 300 frames is rewritten as 200.
            const auto claim = frames * 2 / 3;
            // Written back most significant byte first, with shifts of 24, 16, 8 and 0.
            for (int b = 0; b < 4; ++b)
                d[i + 8 + (size_t) b] = (juce::uint8) (claim >> (24 - 8 * b));
            return true;
        }
    // No Xing frame with a frame count was found; the EXPECT in prepare then fails the case.
    return false;
}

struct Mp3Case
{
    const char* name;
    const char* fixture;                                 // the file as the encoder wrote it
    // An empty function means the fixture is used as written, and prepare tests it for that.
    std::function<bool (juce::MemoryBlock&)> change = {}; // what is done to it, if anything
};

// The understating case reuses vbr.mp3, so its reference is mpg123's decode of the untouched file:
// the changed count must not shorten what is read.
const Mp3Case cases[] = {
    { "8 kHz MPEG-2.5 CBR", "tone-8000.mp3" },
    { "11.025 kHz MPEG-2.5 VBR", "tone-11025.mp3" },
    { "16 kHz MPEG-2 CBR", "tone-16000.mp3" },
    { "22.05 kHz MPEG-2 VBR", "tone-22050.mp3" },
    { "24 kHz MPEG-2 CBR", "tone-24000.mp3" },
    { "44.1 kHz VBR", "vbr.mp3" },
    { "44.1 kHz VBR without a Xing frame", "vbr-no-xing.mp3" },
    { "44.1 kHz VBR whose Xing frame understates", "vbr.mp3", understateXingFrames },
    { "32 kHz free format", "free-format.mp3" },
};

// The file a case opens, in folder.
juce::File prepare (const Mp3Case& c, const juce::File& folder)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (fixture (c.fixture).loadFileAsData (bytes));
    if (c.change)
    {
        EXPECT_TRUE (c.change (bytes));
    }
    // A changed copy is saved with a -changed suffix, so vbr.mp3 becomes vbr-changed.mp3 and stays
    // apart from an unchanged copy in the same folder.
    const auto file = folder.getChildFile (juce::String (c.fixture).replace (".mp3", c.change ? "-changed.mp3" : ".mp3"));
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// A 24-bit WAV file's samples in whole steps, as stored.
struct Steps24
{
    double sampleRate = 0.0;
    std::vector<std::vector<double>> channels;
    // Zero when there are no channels, which is what readSteps returns on any failure.
    int length() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

Steps24 readSteps (const juce::File& wav)
{
    Steps24 steps;
    // The reader owns the stream (true) and is owned by the unique_ptr.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (wav.createInputStream().release(), true));
    // Anything but 24 bits gives an empty result, which the caller's single-channel assertion
    // rejects.
    if (reader == nullptr || reader->bitsPerSample != 24)
        return steps;
    steps.sampleRate = reader->sampleRate;
    const int length = (int) reader->lengthInSamples;
    std::vector<std::vector<int>> stored (reader->numChannels, std::vector<int> ((size_t) length));
    std::vector<int*> pointers;
    for (auto& channel : stored)
        pointers.push_back (channel.data());
    // The int overload gives the samples as 32-bit integers; false means no copies into extra
    // channels.
    if (! reader->read (pointers.data(), (int) pointers.size(), 0, length, false))
        return steps;
    for (const auto& channel : stored)
    {
        steps.channels.emplace_back();
        // A stored −3 arrives as −768 and becomes −3 again; the low 8 bits are zero, so the
        // division is exact.
        for (const int value : channel)
            steps.channels.back().push_back ((double) (value / 256)); // the framework left-justifies
    }
    return steps;
}

// mpg123's own decode of an unchanged fixture, as 24-bit samples.
Steps24 referenceDecode (const juce::File& mp3, const juce::File& folder)
{
    // For tone-8000.mp3 this writes tone-8000-mpg123.wav; deleting it first keeps an output from
    // an earlier run from being read if mpg123 fails.
    const auto output = folder.getChildFile (mp3.getFileNameWithoutExtension() + "-mpg123.wav");
    output.deleteFile();
    juce::ChildProcess mpg123;
    // -e s24 asks mpg123 for signed 24-bit samples and -w for a WAV file; stream flags of 0
    // capture neither output stream.
    if (! mpg123.start (juce::StringArray { "mpg123", "-q", "-e", "s24", "-w", output.getFullPathName(), mp3.getFullPathName() }, 0))
        return {};
    // After 30 s the process is killed and the empty result fails the caller's channel check.
    if (! mpg123.waitForProcessToFinish (30000))
    {
        mpg123.kill();
        return {};
    }
    return readSteps (output);
}

// Passes the audio through unchanged.
class PassThrough : public test::StubProcessor
{
public:
    PassThrough()
        : test::StubProcessor ("Pass-through")
    {
    }
    // An empty processBlock leaves the buffer as it is, so the export should equal the decoded
    // file.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
};

// What the waveform shows: the file opened as the player opens it and decoded whole in memory.
std::unique_ptr<juce::AudioBuffer<float>> decodeForTheWaveform (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto opened = AudioFileOpener::open (formats, file);
    // Null when the file does not open or ShortFileDecoder::fits rejects its reader.
    if (opened.reader == nullptr || ! ShortFileDecoder::fits (*opened.reader))
        return nullptr;
    std::unique_ptr<juce::AudioBuffer<float>> decoded;
    bool done = false;
    // The callback hands over the audio and sets done; the loop below runs the message loop in 5
    // ms slices until done is set or 20 s pass.
    ShortFileDecoder decoder (std::move (opened.reader), [&] (std::unique_ptr<juce::AudioBuffer<float>> audio) {
        decoded = std::move (audio);
        done = true;
    });
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (! done && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return decoded;
}

std::vector<float> channelOf (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    const auto* data = audio.getReadPointer (channel);
    // The caller keeps start + length within the buffer.
    return { data + start, data + start + length };
}

// Decoded samples in whole 24-bit steps, as mpg123 writes them.
std::vector<double> inSteps (const std::vector<float>& samples)
{
    std::vector<double> steps (samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        steps[i] = std::floor ((double) samples[i] * 8388608.0);
    return steps;
}

// The most 24-bit steps two signals are apart (infinity when their lengths differ).
double stepsApart (const std::vector<double>& a, const std::vector<double>& b)
{
    // Infinity fails any EXPECT_LE bound, so a length mismatch always fails.
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        worst = std::max (worst, std::abs (a[i] - b[i]));
    }
    return worst;
}

std::vector<double> firstFrames (const std::vector<double>& samples, int length)
{
    // The first length samples, or all of them when there are fewer.
    return { samples.begin(), samples.begin() + std::min<std::ptrdiff_t> (length, (std::ptrdiff_t) samples.size()) };
}
} // namespace

TEST (Mp3Files, TheWaveformThePlayerAndTheExportGiveWhatMpg123Decodes)
{
    const auto folder = test::makeTemporaryFolder ("mp3-decode");
    // Made only for its format manager, which the waveform decode and the export share.
    FilePlayer formatsOwner;
    auto& formats = formatsOwner.getFormatManager();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const test::Watchdog watchdog (std::string ("decoding ") + c.name, watchdogMs);
        const auto file = prepare (c, folder);
        const auto reference = referenceDecode (fixture (c.fixture), folder);
        // Exactly one channel is required; an empty result means mpg123 did not run or wrote no
        // 24-bit file.
        ASSERT_EQ (reference.channels.size(), 1u) << "mpg123 is missing or failed: scripts/install-deps.sh installs it";
        const auto& expected = reference.channels[0];
        const int length = reference.length();

        const auto waveform = decodeForTheWaveform (formats, file);
        EXPECT_NE (waveform, nullptr) << "the waveform shows nothing";
        if (waveform != nullptr)
        {
            // Lengths must agree sample for sample before values are compared within one 24-bit
            // step.
            EXPECT_EQ (waveform->getNumSamples(), length) << "waveform";
            if (waveform->getNumSamples() == length)
            {
                EXPECT_LE (stepsApart (inSteps (channelOf (*waveform, 0, 0, length)), expected), 1.0) << "waveform";
            }
        }

        {
            FilePlayer player;
            // The device runs at the file's own rate, so the player has no resampling to do and
            // its output can be compared sample for sample.
            player.prepareToPlay (reference.sampleRate, 512);
            player.setLooping (false);
            juce::String error;
            EXPECT_TRUE (player.loadFile (file, &error)) << error;
            // Length in seconds times the rate, rounded, must give the reference's sample count.
            EXPECT_EQ (juce::roundToInt (player.getLengthSeconds() * reference.sampleRate), length) << "player";
            // What the load reads before it returns: the start of the file, as the device gets it.
            player.play();
            // 24 blocks of 512 are 12288 samples, about 0.28 s at 44.1 kHz; compared is the
            // smaller of that and the file's length.
            constexpr int blocks = 24;
            juce::AudioBuffer<float> played (2, blocks * 512);
            juce::AudioBuffer<float> block (2, 512);
            for (int b = 0; b < blocks; ++b)
            {
                player.getNextAudioBlock (block, 2, 512);
                for (int ch = 0; ch < 2; ++ch)
                    played.copyFrom (ch, b * 512, block, ch, 0, 512);
            }
            const int compared = std::min (length, played.getNumSamples());
            // Both output channels must carry the file's single channel.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE (stepsApart (inSteps (channelOf (played, ch, 0, compared)), firstFrames (expected, compared)), 1.0)
                    << "player channel " << ch;
        }

        {
            const auto output = folder.getChildFile ("export.wav");
            output.deleteFile();
            PassThrough processor;
            juce::String message;
            EXPECT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ file, output, {} }, processor, formats, nullptr,
                                                                     {}, message))
                << message;
            EXPECT_EQ (message, "Exported export.wav");
            auto exported = readSteps (output);
            // Resizing to two channels gives a mono export an empty second channel, which
            // stepsApart rejects as a length mismatch instead of indexing past the end.
            exported.channels.resize (2);
            EXPECT_EQ (exported.length(), length) << "export";
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE (stepsApart (exported.channels[(size_t) ch], expected), 1.0) << "export channel " << ch;
        }
    }
}

// A seek anywhere gives the samples that reading the file through gives at that place.
TEST (Mp3Files, ASeekLandsOnTheSamplesReadingThroughGives)
{
    const auto folder = test::makeTemporaryFolder ("mp3-seek");
    FilePlayer formatsOwner;
    // A fixed seed makes the same 60 seeks on every run.
    std::mt19937 random (34);

    for (const auto* name : { "vbr.mp3", "vbr-no-xing.mp3", "tone-8000.mp3", "tone-22050.mp3", "free-format.mp3" })
    {
        SCOPED_TRACE (name);
        const test::Watchdog watchdog (std::string ("seeking in ") + name, watchdogMs);
        auto opened = AudioFileOpener::open (formatsOwner.getFormatManager(), fixture (name));
        ASSERT_NE (opened.reader, nullptr);
        auto& reader = *opened.reader;
        const int length = (int) reader.lengthInSamples;
        juce::AudioBuffer<float> whole (1, length);
        // The whole file is read once from the start as the baseline; the two bools take the
        // reader's left channel only.
        ASSERT_TRUE (reader.read (&whole, 0, length, 0, true, false));

        juce::AudioBuffer<float> part (1, 4096);
        double worst = 0.0;
        int worstStart = -1;
        for (int seek = 0; seek < 60; ++seek)
        {
            const int start = std::uniform_int_distribution<int> (0, length - 1) (random);
            // Start lies in 0 to length − 1, and the frame count is cut to what remains: a start
            // 10 samples before the end reads at most 10.
            const int frames = std::min (std::uniform_int_distribution<int> (1, 4096) (random), length - start);
            // Cleared so that samples the read leaves unwritten show as zeros, not as a previous
            // seek's audio.
            part.clear();
            reader.read (&part, 0, frames, start, true, false);
            const auto difference = test::maxDifference (channelOf (part, 0, 0, frames), channelOf (whole, 0, start, frames));
            // Keeps the largest difference and where it happened, for the failure message.
            if (difference > worst)
                std::tie (worst, worstStart) = std::make_tuple (difference, start);
        }
        EXPECT_LE (worst, oneLsbAt24Bits) << "at " << worstStart;
    }
}

// Random seeks, loops, stops and starts while a VBR file plays: nothing louder than the file.
TEST (Mp3Files, RandomSeeksLoopsAndStopsStayWithinTheFilesPeak)
{
    for (const auto* name : { "vbr.mp3", "vbr-no-xing.mp3" })
    {
        SCOPED_TRACE (name);
        const test::Watchdog watchdog (std::string ("seeking in ") + name, watchdogMs);
        FilePlayer player;
        float peak = 0.0f;
        {
            // opened is destroyed at the end of this scope, before the player opens the same file.
            auto opened = AudioFileOpener::open (player.getFormatManager(), fixture (name));
            ASSERT_NE (opened.reader, nullptr);
            const int length = (int) opened.reader->lengthInSamples;
            juce::AudioBuffer<float> whole (1, length);
            opened.reader->read (&whole, 0, length, 0, true, false);
            peak = whole.getMagnitude (0, length);
        }
        // The file must be loud enough for the peak bound to mean something.
        ASSERT_GT (peak, 0.4f);

        player.prepareToPlay (44100.0, 512);
        ASSERT_TRUE (player.loadFile (fixture (name)));
        player.play();
        std::mt19937 random (7);
        juce::AudioBuffer<float> block (2, 512);
        float loudest = 0.0f;
        for (int step = 0; step < 300; ++step)
        {
            // Of six equal outcomes, one toggles looping, one stops, one plays and three seek to a
            // random place in the file.
            switch (std::uniform_int_distribution<int> (0, 5) (random))
            {
                case 0: player.setLooping (! player.isLooping()); break;
                case 1: player.stop(); break;
                case 2: player.play(); break;
                default:
                    player.setPositionSeconds (std::uniform_real_distribution<double> (0.0, player.getLengthSeconds()) (random));
                    break;
            }
            const int blocks = std::uniform_int_distribution<int> (1, 6) (random);
            for (int b = 0; b < blocks; ++b)
            {
                player.getNextAudioBlock (block, 2, 512);
                loudest = std::max (loudest, block.getMagnitude (0, 512));
                // The 1 ms sleep gives the read-ahead time to follow the seeks.
                juce::Thread::sleep (1);
            }
        }
        // No output sample may be louder than the file's own decoded peak.
        EXPECT_LE (loudest, peak);
    }
}

// A file cut while it plays (a take still being written, replaced by another program): it
// ends where the cut is, though its frames were counted before.
TEST (Mp3Files, AFileCutWhileItPlaysEndsAtTheCut)
{
    const auto folder = test::makeTemporaryFolder ("mp3-cut");
    const auto file = folder.getChildFile ("take.mp3");
    ASSERT_TRUE (fixture ("vbr.mp3").copyFileTo (file));

    FilePlayer player;
    player.prepareToPlay (44100.0, 512);
    player.setLooping (false);
    ASSERT_TRUE (player.loadFile (file));
    // Before the cut, the player reports the full three seconds.
    EXPECT_NEAR (player.getLengthSeconds(), 3.0, 1.0e-9);
    player.play();
    juce::AudioBuffer<float> block (2, 512);
    for (int b = 0; b < 20; ++b)
        player.getNextAudioBlock (block, 2, 512);

    // POSIX truncate returns 0 on success; the file keeps only its first quarter of bytes while
    // the player reads it.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() / 4)), 0);
    {
        const test::Watchdog watchdog ("playing the cut MP3", watchdogMs);
        // 5 × 44100 / 512 is 430 blocks, about 5 s of audio, longer than the uncut file.
        for (int b = 0; b < 5 * 44100 / 512; ++b)
        {
            player.getNextAudioBlock (block, 2, 512);
            juce::Thread::sleep (1);
        }
    }
    // Looping is off, so playback must have stopped at the cut.
    EXPECT_FALSE (player.isPlaying());
    // The reported length must shrink to below 2 s once the bytes past the cut are gone.
    EXPECT_LT (player.getLengthSeconds(), 2.0) << "the length shown still reaches past the cut";
}

} // namespace kestralum
