// Damaged input from upstream: samples that overflow a float sum or a square, infinities, NaN
// and denormal runs, each in the middle of a sung phrase. The output must stay finite and the
// sound must come back as if the bad samples had been silence.
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace kestralum
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int ms = 48; // samples per millisecond

struct Poison
{
    const char* what;
    float left, right;
    int length; // samples
    bool alternating; // the sign flips every sample, as a blown-up filter rings
};

const Poison poisons[] = {
    { "3e38, one sample, left only", 3.0e38f, 0.0f, 1, false },
    { "3e38, one sample, both channels", 3.0e38f, 3.0e38f, 1, false },
    { "1e20 burst, 5 ms", 1.0e20f, 1.0e20f, 5 * ms, true },
    { "2e19 burst, 20 ms, left only", 2.0e19f, 0.0f, 20 * ms, false },
    { "+inf, 2 ms", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 2 * ms, false },
    { "-inf, 2 ms", -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 2 * ms, false },
    { "NaN, 2 ms", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 2 * ms, false },
    { "denormal run, 40 ms", 1.0e-40f, -1.0e-40f, 40 * ms, true },
};
constexpr int numPoisons = (int) std::size (poisons);
constexpr int firstPoisonAt = 300 * ms;
constexpr int poisonSpacing = 150 * ms;
constexpr int totalLength = firstPoisonAt + numPoisons * poisonSpacing + 200 * ms;

// A sung line over the whole render, with a little vibrato.
const std::vector<float>& phrase()
{
    static const std::vector<float> voice = [] {
        std::vector<double> contour ((size_t) totalLength);
        for (int i = 0; i < totalLength; ++i)
        {
            const double t = i / sampleRate;
            contour[(size_t) i] = 57.0 + 2.0 * ((int) (t / 0.6) % 4) + 0.2 * std::sin (2.0 * M_PI * 5.5 * t);
        }
        return test::makeSungPhrase (contour, sampleRate, 0.4f);
    }();
    return voice;
}

struct Stereo
{
    std::vector<float> left, right;
};

// The phrase with every poison in its place; with `poisoned` false the same samples are zeros.
Stereo makeInput (bool poisoned)
{
    Stereo in { phrase(), phrase() };
    for (int p = 0; p < numPoisons; ++p)
    {
        const auto& poison = poisons[p];
        const int start = firstPoisonAt + p * poisonSpacing;
        for (int i = 0; i < poison.length; ++i)
        {
            const float sign = poison.alternating && (i % 2) != 0 ? -1.0f : 1.0f;
            in.left[(size_t) (start + i)] = poisoned ? sign * poison.left : 0.0f;
            if (poison.right != 0.0f)
                in.right[(size_t) (start + i)] = poisoned ? sign * poison.right : 0.0f;
        }
    }
    return in;
}

std::unique_ptr<KestralumAudioProcessor> makeProcessor (int presetIndex)
{
    auto processor = std::make_unique<KestralumAudioProcessor>();
    processor->presetManager->loadPreset (presetIndex);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

bool usesDriveDelayOrReverb (KestralumAudioProcessor& processor)
{
    for (const char* id : { "driveOn", "delayOn", "reverbOn" })
        if (*processor.parameters.getRawParameterValue (id) > 0.5f)
            return true;
    return false;
}

Stereo render (KestralumAudioProcessor& processor, const Stereo& in)
{
    Stereo out { std::vector<float> (in.left.size()), std::vector<float> (in.left.size()) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalLength; start += blockSize)
    {
        const int n = std::min (blockSize, totalLength - start);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, in.left.data() + start, n);
        buffer.copyFrom (1, 0, in.right.data() + start, n);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + start);
    }
    return out;
}

double levelDb (const Stereo& s, int start, int length)
{
    const double l = test::rms (s.left.data() + start, length), r = test::rms (s.right.data() + start, length);
    return test::gainToDb (std::sqrt ((l * l + r * r) * 0.5) + 1.0e-12);
}

class PoisonInput : public ::testing::TestWithParam<int>
{
};
} // namespace

// The fair reference is the same preset fed the same phrase with the bad samples replaced by
// silence: after them, the poisoned render must be within 1 dB of it in every 10 ms window
// from 50 ms after the poison has come through the shifter's latency to the next poison.
// Neither render has delay or reverb tails of the burst itself: a sample that is not a usable
// level carries no sound.
TEST_P (PoisonInput, OutputStaysFiniteAndSoundComesBackWithin50Ms)
{
    const int index = GetParam();
    auto processor = makeProcessor (index);
    if (index > 0 && ! usesDriveDelayOrReverb (*processor))
        GTEST_SKIP() << "no drive, delay or reverb";
    SCOPED_TRACE (processor->presetManager->getCurrentPresetName().toStdString());
    const int latency = processor->getLatencySamples();
    const auto poisoned = render (*processor, makeInput (true));
    const auto reference = render (*makeProcessor (index), makeInput (false));

    for (int i = 0; i < totalLength; ++i)
        ASSERT_TRUE (std::isfinite (poisoned.left[(size_t) i]) && std::isfinite (poisoned.right[(size_t) i]))
            << "sample " << i;

    EXPECT_GT (levelDb (reference, firstPoisonAt, totalLength - firstPoisonAt), -40.0); // the preset sounds

    for (int p = 0; p < numPoisons; ++p)
    {
        SCOPED_TRACE (poisons[p].what);
        const int poisonEnd = firstPoisonAt + p * poisonSpacing + poisons[p].length + latency;
        const int windowEnd = p + 1 < numPoisons ? firstPoisonAt + (p + 1) * poisonSpacing + latency : totalLength;
        for (int start = poisonEnd + 50 * ms; start + 10 * ms <= windowEnd; start += 10 * ms)
        {
            const double expected = levelDb (reference, start, 10 * ms);
            const double got = levelDb (poisoned, start, 10 * ms);
            if (expected < -60.0)
                EXPECT_LT (got, -50.0) << "at " << start / ms << " ms";
            else
                EXPECT_NEAR (got, expected, 1.0) << "at " << start / ms << " ms";
        }
    }
}

// The gate is closed (silence before the phrase) when the bad samples arrive; it must open for
// the phrase as it would have without them.
TEST (PoisonInputWhileGated, GateOpensForThePhraseAfterwards)
{
    for (const auto& poison : poisons)
    {
        SCOPED_TRACE (poison.what);
        const auto makeGatedInput = [&poison] (bool poisoned) {
            Stereo in = makeInput (false);
            for (int i = 0; i < firstPoisonAt; ++i)
                in.left[(size_t) i] = in.right[(size_t) i] = 0.0f;
            if (poisoned)
                for (int i = 0; i < poison.length; ++i)
                {
                    in.left[(size_t) (100 * ms + i)] = poison.left;
                    in.right[(size_t) (100 * ms + i)] = poison.right;
                }
            return in;
        };
        auto gated = makeProcessor (0);
        gated->parameters.getParameter ("gate")->setValueNotifyingHost (
            gated->parameters.getParameter ("gate")->convertTo0to1 (-40.0f));
        auto clean = makeProcessor (0);
        clean->parameters.getParameter ("gate")->setValueNotifyingHost (
            clean->parameters.getParameter ("gate")->convertTo0to1 (-40.0f));
        const auto poisoned = render (*gated, makeGatedInput (true));
        const auto reference = render (*clean, makeGatedInput (false));
        const int phraseOut = firstPoisonAt + gated->getLatencySamples();
        EXPECT_GT (levelDb (reference, phraseOut, 300 * ms), -40.0);
        EXPECT_NEAR (levelDb (poisoned, phraseOut, 300 * ms), levelDb (reference, phraseOut, 300 * ms), 1.0);
    }
}

// Init (index 0), then every factory preset that uses drive, delay or reverb.
INSTANTIATE_TEST_SUITE_P (FactoryPresets, PoisonInput, ::testing::Range (0, 105));

} // namespace kestralum
