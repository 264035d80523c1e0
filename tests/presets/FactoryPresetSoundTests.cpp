#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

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

class FactoryPresetSound : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (FactoryPresetSound, FiniteBoundedAudibleAndAllocationFree)
{
    KestralumAudioProcessor processor;
    const int index = GetParam();
    ASSERT_TRUE (processor.presetManager->loadPreset (index));
    const auto name = processor.presetManager->getCurrentPresetName();
    processor.prepareToPlay (sampleRate, blockSize);

    const auto& input = sungPhrase();
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> left;
    left.reserve (input.size());
    juce::MidiBuffer midi, chord;
    chord.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 96), 0);
    chord.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 96), 0);
    chord.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 96), 0);

    const bool guard = processor.parameters.getRawParameterValue ("guard")->load() > 0.5f;
    double peak = 0.0;
    std::int64_t allocations = 0;
    for (int start = 0; start + blockSize <= (int) input.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        buffer.copyFrom (1, 0, input.data() + start, blockSize);
        auto& events = start == (int) (1.5 * sampleRate) / blockSize * blockSize ? chord : midi;
        {
            test::AllocationCounter counter;
            processor.processBlock (buffer, events);
            allocations += counter.count();
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (v)) << name;
                peak = std::max (peak, (double) std::abs (v));
            }
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    const double level = test::rmsDb (test::slice (left, (int) (0.3 * sampleRate), (int) (2.4 * sampleRate)));
    RecordProperty ("rmsDb", juce::String (level, 1).toStdString());
    EXPECT_EQ (allocations, 0) << name;
    if (guard)
    {
        EXPECT_LT (peak, 1.0) << name;
    }
    EXPECT_GT (level, -40.0) << name;
    EXPECT_LT (level, -3.0) << name;
    std::printf ("%-28s rms %6.1f dB  peak %5.3f\n", name.toRawUTF8(), level, peak);
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPresetSound, ::testing::Range (0, 105));

} // namespace kestralum
