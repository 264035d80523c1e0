/*
 * Test driver that owns one processor, sets its parameters by ID in their own units, and feeds it
 * stereo audio block by block as a host would. The constructor and prepare pass the same rate and
 * block size to the processor. run cuts the input and its MIDI into blocks, calls beforeBlock with
 * each block's start so a test can change settings, and collects the processed samples.
 */
#include "ProcessorHarness.h"

#include "presets/PresetManager.h"

namespace kestralum::test
{

ProcessorHarness::ProcessorHarness (double rate, int block)
    : sampleRate (rate), blockSize (block), processor (std::make_unique<KestralumAudioProcessor>())
{
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
}

void ProcessorHarness::set (const char* id, float value)
{
    auto* p = processor->parameters.getParameter (id);
    jassert (p != nullptr);
    // value is in the parameter's own range; convertTo0to1 maps it to the normalised value, and
    // setValueNotifyingHost informs listeners as a host change would.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float ProcessorHarness::get (const char* id) const
{
    auto* p = processor->parameters.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

// Loads the preset at index 0.
void ProcessorHarness::loadInit() { processor->presetManager->loadPreset (0); }

void ProcessorHarness::useLeadVoiceOnly()
{
    set ("gate", -90.0f);
    set ("mix", 1.0f);
    set ("voiceBlend", 1.0f);
    set ("synthBlend", 0.0f);
    set ("vocMix", 0.0f);
}

void ProcessorHarness::prepare() { processor->prepareToPlay (sampleRate, blockSize); }

ProcessorHarness::Output ProcessorHarness::run (const std::vector<float>& left, const std::vector<float>& right,
                                                const juce::MidiBuffer& midi)
{
    // Only as many samples as the shorter channel holds are processed.
    const int total = (int) std::min (left.size(), right.size());
    Output out { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < total; start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        const int n = std::min (blockSize, total - start);
        // The last block may be shorter; avoidReallocating (the last argument) keeps the storage
        // allocated for blockSize.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);

        juce::MidiBuffer blockMidi;
        // Each MIDI event goes to the block it falls in, with its position made relative to that
        // block: an event at sample 1000 with 512-sample blocks lands in the second block at 488.
        for (const auto m : midi)
            if (m.samplePosition >= start && m.samplePosition < start + n)
                blockMidi.addEvent (m.data, m.numBytes, m.samplePosition - start);

        processor->processBlock (buffer, blockMidi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + start);
    }
    return out;
}

} // namespace kestralum::test
