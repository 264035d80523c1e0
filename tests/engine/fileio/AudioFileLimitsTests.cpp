// Odd audio files and device changes in the standalone application: a WAV whose header claims
// an absurd rate, and a device change that makes the file's resampler take bigger steps.
#include "engine/fileio/FilePlayer.h"
#include "engine/KestralumAudioProcessor.h"
#include "engine/fileio/OfflineRenderer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HeavySettings.h"
#include "tests/support/ProcessorFactory.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>

namespace kestralum
{
namespace
{
// A valid 44.1 kHz WAV whose header then claims another rate (byte rate to match).
juce::File writeWavClaimingRate (const juce::File& file, juce::uint32 claimedRate)
{
    EXPECT_TRUE (test::writeWavFile (file, { test::makeSine (440.0, 44100.0, 4410) }, 44100.0, 16));
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const char* chunkId = "fmt ";
    const auto fmt = std::search (data, data + bytes.getSize(), chunkId, chunkId + 4) - data;
    auto* rate = data + fmt + 12; // after the chunk's id and size, the format tag and the channel count
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (rate), 44100u);
    const juce::uint32 byteRate = claimedRate * 2;
    for (int i = 0; i < 4; ++i)
    {
        rate[i] = (juce::uint8) (claimedRate >> (8 * i));
        rate[4 + i] = (juce::uint8) (byteRate >> (8 * i));
    }
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

struct ClaimedRate
{
    juce::uint32 rate;
    const char* text;
};

// A WAV header claiming 0 Hz finds no reader at all and fails as a file that cannot be read.
const ClaimedRate absurdRates[] = { { 2000000, "2000000 Hz" }, { 1000000, "1000000 Hz" }, { 0, nullptr } };

std::ptrdiff_t heapInUse()
{
    const auto info = mallinfo2();
    return (std::ptrdiff_t) (info.uordblks + info.hblkhd);
}
} // namespace

TEST (AudioFileLimits, PlayerRefusesAbsurdRatesAndKeepsItsFile)
{
    const auto folder = test::makeTemporaryFolder ("rates");
    const auto good = folder.getChildFile ("good.wav");
    ASSERT_TRUE (test::writeWavFile (good, { test::makeSine (440.0, 48000.0, 4800) }, 48000.0));

    FilePlayer player;
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFile (good));

    for (const auto& claimed : absurdRates)
    {
        SCOPED_TRACE (claimed.rate);
        const auto file = writeWavClaimingRate (folder.getChildFile ("odd.wav"), claimed.rate);
        juce::String error;
        EXPECT_FALSE (player.loadFile (file, &error));
        if (claimed.text == nullptr)
            EXPECT_EQ (error, "\"odd.wav\" could not be read: it is damaged or not an audio file.");
        else
            EXPECT_EQ (error, "\"odd.wav\" claims a sample rate of " + juce::String (claimed.text)
                                  + "; files from 8000 to 768000 Hz can be played.");
        EXPECT_EQ (player.getCurrentFile(), good);
    }

    // The limits themselves are playable.
    for (const double rate : { 8000.0, 768000.0 })
    {
        const auto file = folder.getChildFile ("edge.wav");
        ASSERT_TRUE (test::writeWavFile (file, { test::makeSine (440.0, rate, 800) }, rate));
        EXPECT_TRUE (player.loadFile (file)) << rate;
    }
}

TEST (AudioFileLimits, ExportRefusesAbsurdRatesAndLeavesNoFile)
{
    const auto folder = test::makeTemporaryFolder ("export-rates");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& claimed : absurdRates)
    {
        SCOPED_TRACE (claimed.rate);
        const auto input = writeWavClaimingRate (folder.getChildFile ("odd.wav"), claimed.rate);
        const auto output = folder.getChildFile ("odd (KESTRALUM).wav");
        KestralumAudioProcessor processor;
        juce::String message;
        EXPECT_FALSE (OfflineRenderer::renderFileThroughProcessor ({ input, output, {} }, processor, formats, nullptr,
                                                                   {}, message));
        if (claimed.text == nullptr)
            EXPECT_EQ (message, "Could not read odd.wav");
        else
            EXPECT_EQ (message, "Could not export odd.wav: it claims a sample rate of " + juce::String (claimed.text)
                                    + "; files from 8000 to 768000 Hz can be exported.");
        EXPECT_FALSE (output.exists());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part.wav").size(), 0);
    }
}

// Zero allocations on the audio thread across a device change from 96 kHz to 44.1 kHz, which
// more than doubles the steps the resampler takes through a 96 kHz file.
TEST (AudioFileLimits, DeviceChangeThatRaisesTheResamplingRatioAllocatesNothing)
{
    const auto folder = test::makeTemporaryFolder ("ratio");
    const auto file = folder.getChildFile ("voice96k.wav");
    ASSERT_TRUE (test::writeWavFile (file, { test::makeSungVowel (220.0, 96000.0, 96000 * 2) }, 96000.0));

    const auto p = test::makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    p->prepareToPlay (96000.0, 512);
    ASSERT_TRUE (p->filePlayer->loadFile (file));
    p->filePlayer->play();
    p->inputSource = 1;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count) {
        std::int64_t allocations = 0;
        std::ptrdiff_t heapGrowth = 0;
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            test::AllocationCounter counter;
            const auto before = heapInUse();
            p->processBlock (buffer, midi);
            heapGrowth += heapInUse() - before;
            allocations += counter.count();
        }
        return std::make_pair (allocations, heapGrowth);
    };

    runBlocks (8);
    p->releaseResources();
    p->prepareToPlay (44100.0, 512); // the device changes
    const auto [allocations, heapGrowth] = runBlocks (8);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (heapGrowth, 0);
    EXPECT_GT (p->displayState.inputPeak[0].load(), 0.01f); // the file is heard
}

// A host that asks for an absurd rate gets sound, not a crash: the framework's reverb would
// overflow its line sizes above about 1.3 MHz.
TEST (AudioFileLimits, AbsurdHostRateDoesNotCrash)
{
    KestralumAudioProcessor processor;
    test::applyHeaviestSettings (processor);
    processor.prepareToPlay (2.0e6, 512);

    const auto voice = test::makeSungVowel (220.0, 2.0e6, 4 * 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < (int) voice.size(); start += 512)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, voice.data() + start, 512);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

} // namespace kestralum
