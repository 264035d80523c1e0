#include "engine/KestralumAudioProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestralum
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Three seconds of a sung line: a few notes with glides and a little vibrato, then a held chord's worth of MIDI.
const std::vector<float>& sungPhrase()
{
    static const std::vector<float> phrase = [] {
        const int total = (int) (3.0 * sampleRate);
        const double notes[] = { 57.3, 60.2, 62.1, 64.4, 62.0, 59.6 };
        std::vector<double> contour ((size_t) total);
        for (int i = 0; i < total; ++i)
        {
            const double t = i / sampleRate;
            const int index = std::min (5, (int) (t / 0.5));
            const double previous = notes[std::max (0, index - 1)];
            const double glide = std::min (1.0, (t - index * 0.5) / 0.06);
            contour[(size_t) i] = previous + (notes[index] - previous) * glide + 0.2 * std::sin (2.0 * M_PI * 5.5 * t);
        }
        auto voice = test::makeSungPhrase (contour, sampleRate, 0.4f);
        // Breaths between phrases: the gate and the detector see silence too.
        for (int i = (int) (1.45 * sampleRate); i < (int) (1.55 * sampleRate); ++i)
            voice[(size_t) i] = 0.0f;
        return voice;
    }();
    return phrase;
}

// Loudness in dB of a stereo signal (an offset only: differences are what
// count): both channels K-weighted (the high shelf and high pass of ITU-R
// BS.1770 at 48 kHz), mean square summed over the channels, no gating.
double kWeightedLoudness (const std::vector<float>& left, const std::vector<float>& right, int from)
{
    double total = 0.0;
    for (const auto* channel : { &left, &right })
    {
        double s1[2] = {}, s2[2] = {};
        auto section = [] (const double (&b)[3], const double (&a)[2], double (&z)[2], double x) {
            const double y = b[0] * x + z[0];
            z[0] = b[1] * x - a[0] * y + z[1];
            z[1] = b[2] * x - a[1] * y;
            return y;
        };
        static constexpr double shelfB[3] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
        static constexpr double shelfA[2] = { -1.69065929318241, 0.73248077421585 };
        static constexpr double highPassB[3] = { 1.0, -2.0, 1.0 };
        static constexpr double highPassA[2] = { -1.99004745483398, 0.99007225036621 };
        double sum = 0.0;
        for (size_t i = 0; i < channel->size(); ++i)
        {
            const double y = section (highPassB, highPassA, s2, section (shelfB, shelfA, s1, (*channel)[i]));
            if ((int) i >= from)
                sum += y * y;
        }
        total += sum / (double) std::max<size_t> (1, channel->size() - (size_t) from);
    }
    return -0.691 + 10.0 * std::log10 (std::max (total, 1.0e-20));
}

struct Rendered
{
    std::vector<float> left, right;
    double peak = 0.0;
    bool clipped = false;
    std::int64_t allocations = 0;
    bool finite = true;
    bool guard = true;
};

// The sung phrase through a preset, with a held C major chord from its middle on.
Rendered renderPreset (int index)
{
    KestralumAudioProcessor processor;
    Rendered out;
    if (! processor.presetManager->loadPreset (index))
        return out;
    processor.prepareToPlay (sampleRate, blockSize);
    out.guard = processor.parameters.getRawParameterValue ("guard")->load() > 0.5f;

    const auto& input = sungPhrase();
    juce::AudioBuffer<float> buffer (2, blockSize);
    out.left.reserve (input.size());
    out.right.reserve (input.size());
    juce::MidiBuffer midi, chord;
    chord.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 96), 0);
    chord.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 96), 0);
    chord.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 96), 0);

    for (int start = 0; start + blockSize <= (int) input.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        buffer.copyFrom (1, 0, input.data() + start, blockSize);
        auto& events = start == (int) (1.5 * sampleRate) / blockSize * blockSize ? chord : midi;
        {
            test::AllocationCounter counter;
            processor.processBlock (buffer, events);
            out.allocations += counter.count();
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (c, i);
                out.finite = out.finite && std::isfinite (v);
                out.peak = std::max (out.peak, (double) std::abs (v));
            }
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
    out.clipped = processor.displayState.clipped.load();
    return out;
}

// From 0.3 s on, past every latency and the first note's onset.
double loudnessOf (const Rendered& r) { return kWeightedLoudness (r.left, r.right, (int) (0.3 * sampleRate)); }

double initLoudness()
{
    static const double loudness = loudnessOf (renderPreset (0));
    return loudness;
}

// The listed presets whose values were designed here rather than given.
bool isDesignedListedPreset (int index)
{
    return index >= 1 && index <= 35 && index != 1 && index != 13 && index != 27 && index != 30;
}

class FactoryPresetSound : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (FactoryPresetSound, FiniteBoundedAudibleAndAllocationFree)
{
    const int index = GetParam();
    const auto name = createFactoryPresets()[(size_t) index].name;
    const auto out = renderPreset (index);
    ASSERT_FALSE (out.left.empty()) << name;
    ASSERT_TRUE (out.finite) << name;

    const double level = test::rmsDb (test::slice (out.left, (int) (0.3 * sampleRate), (int) (2.4 * sampleRate)));
    RecordProperty ("rmsDb", juce::String (level, 1).toStdString());
    EXPECT_EQ (out.allocations, 0) << name;
    if (out.guard)
    {
        EXPECT_LT (out.peak, 1.0) << name;
    }
    EXPECT_GT (level, -40.0) << name;
    EXPECT_LT (level, -3.0) << name;

    // Against Init on the same phrase: the designed listed presets sit within
    // 3 dB of it and never drive the output past full scale.
    const double relative = loudnessOf (out) - initLoudness();
    RecordProperty ("loudnessVsInitDb", juce::String (relative, 1).toStdString());
    std::printf ("%-28s rms %6.1f dB  peak %5.3f  vs Init %+5.1f dB%s\n", name.toRawUTF8(), level, out.peak, relative,
                 out.clipped ? "  clipped" : "");
    if (isDesignedListedPreset (index))
    {
        EXPECT_NEAR (relative, 0.0, 3.0) << name;
        EXPECT_FALSE (out.clipped) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPresetSound, ::testing::Range (0, 105));

} // namespace kestralum
