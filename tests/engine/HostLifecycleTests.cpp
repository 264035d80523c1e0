// What a strict host does to a processor over its life: prepares again at other rates and
// block sizes, releases, changes the buses, sends empty and oversized blocks, and calls the
// state and program functions on its own thread while the audio thread runs.
#include "engine/fileio/FilePlayer.h"
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HeavySettings.h"
#include "tests/support/ProcessorFactory.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <cmath>
#include <thread>

namespace kestralum
{
namespace
{
// Bytes the C heap has handed out, mapped blocks included: sees the framework's malloc too.
std::ptrdiff_t heapInUse()
{
    const auto info = mallinfo2();
    return (std::ptrdiff_t) (info.uordblks + info.hblkhd);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Runs about a quarter second of a sung vowel in blocks of the given sizes (cycled); counts
// allocations and non-finite samples.
struct RunResult
{
    std::int64_t allocations = 0;
    std::ptrdiff_t heapGrowth = 0; // the counter above sees only operator new
    bool finite = true;
    float peak = 0.0f;
};

RunResult runBlocks (KestralumAudioProcessor& p, double rate, std::initializer_list<int> sizes, int channels = 2)
{
    const int total = (int) (rate * 0.25);
    const auto voice = test::makeSungVowel (220.0, rate, total + 20000);
    juce::AudioBuffer<float> buffer (channels, 20000);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    RunResult result;
    test::AllocationCounter allocations;
    const auto heapBefore = heapInUse();
    auto size = sizes.begin();
    for (int done = 0; done < total;)
    {
        const int n = *size;
        if (++size == sizes.end())
            size = sizes.begin();
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, voice.data() + done, n);
        p.processBlock (buffer, midi);
        midi.clear();
        result.finite = result.finite && allFinite (buffer);
        if (n > 0)
            result.peak = std::max (result.peak, buffer.getMagnitude (0, n));
        done += n;
        if (n == 0)
            done += 1; // keep the loop bounded however the sizes cycle
    }
    result.allocations = allocations.count();
    result.heapGrowth = heapInUse() - heapBefore;
    return result;
}

// One processor through the life a host gives it: every prepare may change rate, block size
// and buses, and what follows must be as real-time safe as after the first prepare.
void prepareAgainAndAgain (juce::AudioProcessor::WrapperType wrapper)
{
    const auto p = test::makeProcessorAs (wrapper);
    test::applyHeaviestSettings (*p);

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    struct Step
    {
        double rate;
        int block;
        juce::AudioChannelSet in, out;
        bool releaseFirst;
    };
    const Step steps[] = {
        { 44100.0, 512, stereo, stereo, false },
        { 192000.0, 64, stereo, stereo, false },  // latency doubles, lines must grow
        { 22050.0, 4096, mono, mono, true },
        { 96000.0, 1, juce::AudioChannelSet::disabled(), stereo, true },
        { 0.0, 256, mono, stereo, false },        // no rate: taken as 44100
        { 48000.0, 480, stereo, mono, true },
        { 8000.0, 128, stereo, stereo, false },
        { 384000.0, 2048, stereo, stereo, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.rate) + " Hz, block " + juce::String (step.block) + ", in "
                      + juce::String (step.in.size()) + " out " + juce::String (step.out.size()));
        if (step.releaseFirst)
            p->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (step.in);
        layout.outputBuses.add (step.out);
        // A VST 3 instance refuses mono buses and goes on with the buses it has.
        const bool monoRefused = wrapper == juce::AudioProcessor::wrapperType_VST3 && (step.in == mono || step.out == mono);
        ASSERT_EQ (p->setBusesLayout (layout), ! monoRefused);
        p->prepareToPlay (step.rate, step.block);

        const double rate = step.rate > 0.0 ? step.rate : 44100.0;
        EXPECT_EQ (p->getLatencySamples(), p->getLatencyForRate (rate));

        const int channels = std::max (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
        // The announced size, then empty, oversized and odd blocks.
        const auto result = runBlocks (*p, rate, { step.block, 0, step.block * 3 + 7, 1, 33 }, channels);
        EXPECT_EQ (result.allocations, 0);
        EXPECT_EQ (result.heapGrowth, 0);
        EXPECT_TRUE (result.finite);
        EXPECT_GT (result.peak, 0.01f); // the synth's note sounds
    }
}
} // namespace

TEST (HostLifecycle, PreparesAgainAtOtherRatesSizesAndBuses)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        prepareAgainAndAgain (wrapper);
    }
}

// The standalone file input at a rate other than the device's runs through a resampler:
// a block longer than announced must not make it grow on the audio thread.
TEST (HostLifecycle, FileInputTakesOversizedBlocksWithoutAllocating)
{
    const auto folder = test::makeTemporaryFolder ("lifecycle");
    const auto file = folder.getChildFile ("voice.wav");
    ASSERT_TRUE (test::writeWavFile (file, { test::makeSungVowel (220.0, 44100.0, 44100 * 2) }, 44100.0));

    const auto p = test::makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    p->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (p->filePlayer->loadFile (file));
    p->filePlayer->play();
    p->inputSource = 1;

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    for (const int n : { 256, 256, 0, 4096, 1000, 256 })
    {
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        test::AllocationCounter allocations;
        const auto heapBefore = heapInUse();
        p->processBlock (buffer, midi);
        const auto heapAfter = heapInUse();
        EXPECT_EQ (allocations.count(), 0) << "block of " << n;
        EXPECT_EQ (heapAfter, heapBefore) << "block of " << n;
        EXPECT_TRUE (allFinite (buffer));
    }
    EXPECT_GT (p->displayState.inputPeak[0].load(), 0.01f); // the file was heard

    // Pieces join seamlessly: one long block gives what the announced blocks give.
    const auto play = [&file] (std::initializer_list<int> sizes) {
        FilePlayer player;
        player.prepareToPlay (48000.0, 256);
        player.loadFile (file);
        player.play(); // loading a file into a prepared player buffers its first quarter second
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, 4096);
        for (const int n : sizes)
        {
            block.setSize (2, n, false, false, true);
            player.getNextAudioBlock (block, 2, n);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }
        return out;
    };
    const auto pieces = play ({ 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256 });
    const auto whole = play ({ 4096 });
    EXPECT_EQ (test::maxDifference (pieces, whole), 0.0);
    EXPECT_GT (test::maxDifference (whole, std::vector<float> (whole.size())), 0.01);
}

// A host thread saves and restores state and changes programs while the audio thread runs
// and the message thread rescans the user presets and flushes parameter changes.
TEST (HostLifecycle, HostThreadStateAndProgramCallsWhileProcessing)
{
    const auto folder = PresetManager::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (folder.getChildFile ("stress" + juce::String (i) + ".klpreset")
                         .replaceWithText ("<KESTRALUM preset=\"Stress " + juce::String (i)
                                           + "\"><PARAM id=\"pitchShift\" value=\"" + juce::String (i) + "\"/></KESTRALUM>"));

    const auto p = test::makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    p->presetManager->rescanUserPresets();
    p->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 }, blocks { 0 };
    std::thread audio ([&] {
        const auto voice = test::makeSungVowel (220.0, 48000.0, 48000);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int pos = 0; ! stop.load(); pos = (pos + 256) % (48000 - 256))
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, voice.data() + pos, 256);
            if (blocks.load() % 50 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + blocks.load() % 12, (juce::uint8) 100), 10);
            p->processBlock (buffer, midi);
            midi.clear();
            if (! allFinite (buffer))
                ++nonFinite;
            ++blocks;
        }
    });

    std::atomic<int> badReads { 0 };
    std::atomic<bool> hostDone { false };
    std::thread host ([&] {
        while (blocks.load() < 20)
            std::this_thread::yield();
        juce::MemoryBlock saved;
        for (int round = 0; round < 150 || blocks.load() < 600; ++round)
        {
            const int programs = p->getNumPrograms();
            const int index = (round * 7) % programs;
            p->setCurrentProgram (index);
            if (p->getProgramName (index).isEmpty() || p->getProgramName (programs + 3).isNotEmpty())
                ++badReads;
            // Only this thread loads, and the rescans find the same files: the program stays put.
            if (p->getCurrentProgram() != index || p->presetManager->getCurrentPresetName() != p->getProgramName (index))
                ++badReads;
            if (round % 3 == 0)
                p->getStateInformation (saved);
            if (round % 5 == 4 && saved.getSize() > 0)
                p->setStateInformation (saved.getData(), (int) saved.getSize());
        }
        hostDone.store (true);
    });

    // The message thread: rescans (the only place the list changes) and the parameter tree's flushes.
    while (! hostDone.load())
    {
        p->presetManager->rescanUserPresets();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    host.join();
    stop.store (true);
    audio.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GT (blocks.load(), 0);

    // Once the threads are quiet, a program change from a host thread leaves one consistent state.
    const int last = p->getNumPrograms() - 1;
    std::thread ([&] { p->setCurrentProgram (last); }).join();
    EXPECT_EQ (p->getCurrentProgram(), last);
    EXPECT_EQ (p->presetManager->getCurrentPresetName(), "Stress 5");
    EXPECT_FALSE (p->presetManager->dirty.load());
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("pitchShift")->load(), 5.0f);

    juce::MemoryBlock state;
    p->getStateInformation (state);
    const auto other = test::makeProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    other->presetManager->rescanUserPresets();
    other->setStateInformation (state.getData(), (int) state.getSize());
    for (auto* parameter : p->getParameters())
        EXPECT_NEAR (other->getParameters()[parameter->getParameterIndex()]->getValue(), parameter->getValue(), 1.0e-6f)
            << parameter->getName (40);
    EXPECT_EQ (other->getCurrentProgram(), last);

    folder.deleteRecursively();
}

} // namespace kestralum
