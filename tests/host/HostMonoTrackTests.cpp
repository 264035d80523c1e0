// Mono tracks as real hosts deliver them, driven through the plug-in's own VST 3 interfaces:
// the host declares its bus arrangements, then passes whatever buffers it has.
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>

namespace
{
namespace vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 94; // about one second

struct HostRun
{
    const char* name;
    vst::SpeakerArrangement declaredInput, declaredOutput;
    bool secondInputLive; // false: the host feeds that input pure digital silence
    bool passesAcceptedChannels = false; // true: as many channels as the plug-in reports, else always two
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, KESTRALUM_VST3_PATH);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

// Level in dB (RMS) of output channel 0 over the last half second of a -18 dBFS 220 Hz sine. The host
// hands two channels per bus whatever it declared (Ardour 7.3), or asks the plug-in which arrangement
// it took and passes that many (later Ardour versions).
// allocations, when given, counts the heap allocations of every block after the first ten.
double outputLevel (juce::AudioPluginInstance& plugin, const HostRun& run, std::int64_t* allocations = nullptr)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        vst::IComponent* component = nullptr;
    } finder;
    plugin.getExtensions (finder);
    auto* component = finder.component;
    Steinberg::FUnknownPtr<vst::IAudioProcessor> processor (component);
    if (component == nullptr || ! processor)
        return -1000.0;

    auto declaredInput = run.declaredInput, declaredOutput = run.declaredOutput;
    processor->setBusArrangements (&declaredInput, 1, &declaredOutput, 1); // the answer is not looked at
    vst::ProcessSetup setup { vst::kRealtime, vst::kSample32, blockSize, sampleRate };
    processor->setupProcessing (setup);
    component->activateBus (vst::kAudio, vst::kInput, 0, true);
    component->activateBus (vst::kAudio, vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    float* inputChannels[] { input.getWritePointer (0), input.getWritePointer (1) };
    float* outputChannels[] { output.getWritePointer (0), output.getWritePointer (1) };
    vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = outputBus.numChannels = 2;
    if (run.passesAcceptedChannels)
    {
        vst::SpeakerArrangement accepted {};
        processor->getBusArrangement (vst::kInput, 0, accepted);
        inputBus.numChannels = vst::SpeakerArr::getChannelCount (accepted);
        processor->getBusArrangement (vst::kOutput, 0, accepted);
        outputBus.numChannels = vst::SpeakerArr::getChannelCount (accepted);
    }
    inputBus.channelBuffers32 = inputChannels;
    outputBus.channelBuffers32 = outputChannels;
    vst::ProcessData data;
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    const float amplitude = std::pow (10.0f, -18.0f / 20.0f);
    double sum = 0.0;
    int counted = 0;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (block * blockSize + i) / sampleRate;
            const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
            input.setSample (0, i, x);
            input.setSample (1, i, run.secondInputLive ? x : 0.0f);
        }
        output.clear();
        if (allocations != nullptr && block >= 10)
        {
            const kestralum::test::AllocationCounter counter;
            processor->process (data);
            *allocations += counter.count();
        }
        else
        {
            processor->process (data);
        }
        if (block >= numBlocks - (int) (0.5 * sampleRate / blockSize))
            for (int i = 0; i < blockSize; ++i, ++counted)
                sum += (double) output.getSample (0, i) * output.getSample (0, i);
    }

    processor->setProcessing (false);
    component->setActive (false);
    return counted > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / counted) : -200.0;
}
} // namespace

// A mono track must sound like a stereo track fed the same signal on both channels, whether the
// host declares a mono bus and still passes two channels (Ardour 7.3), passes what the plug-in
// accepted, or routes the track to one input of the stereo bus.
TEST (HostMonoTrack, SoundsLikeAStereoTrackFedTheSameSignal)
{
    // One instance, activated afresh for every run, as a host does when the track changes.
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto reference = outputLevel (*plugin, { "stereo track", vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo, true });
    ASSERT_GT (reference, -40.0);

    const HostRun runs[] = {
        { "mono track, strict I/O (mono in, mono out declared)", vst::SpeakerArr::kMono, vst::SpeakerArr::kMono, false },
        { "mono track (mono in, stereo out declared)", vst::SpeakerArr::kMono, vst::SpeakerArr::kStereo, false },
        { "mono track, the host passing what the plug-in accepted", vst::SpeakerArr::kMono, vst::SpeakerArr::kMono, false, true },
        { "mono track on one input of the stereo bus", vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo, false },
    };
    for (const auto& run : runs)
        EXPECT_NEAR (outputLevel (*plugin, run), reference, 0.1) << run.name;
}

// The audio thread allocates nothing, in the framework's wrapper either: each block of a
// stereo track is processed without a heap allocation once the first blocks have run.
TEST (HostMonoTrack, BlocksAreProcessedWithoutAllocating)
{
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    std::int64_t allocations = 0;
    EXPECT_GT (outputLevel (*plugin, { "stereo track", vst::SpeakerArr::kStereo, vst::SpeakerArr::kStereo, true }, &allocations), -40.0);
    EXPECT_EQ (allocations, 0);
}
