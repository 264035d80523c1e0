#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kestralum
{

// Reads MP3 files (and the other MPEG audio layers) through Mp3Reader, in place of the
// framework's reader, which believes a header's length and does not know MPEG-2.5, free
// format or gapless files. It writes nothing.
class Mp3AudioFormat : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    // The formats the player, the waveform and the export read: the framework's basic ones
    // with this one for MP3.
    static void registerReadableFormats (juce::AudioFormatManager& formats);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

} // namespace kestralum
