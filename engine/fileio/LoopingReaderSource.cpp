#include "engine/fileio/LoopingReaderSource.h"

#include <algorithm>

namespace kestralum
{

LoopingReaderSource::LoopingReaderSource (juce::AudioFormatReader* fileReader)
    : juce::AudioFormatReaderSource (fileReader, true)
{
}

juce::int64 LoopingReaderSource::getNextReadPosition() const
{
    const auto position = juce::AudioFormatReaderSource::getNextReadPosition();
    const auto length = getTotalLength();
    return looping.load() && length > 0 ? position % length : position;
}

void LoopingReaderSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto length = getTotalLength();
    if (! looping.load() || length <= 0 || info.numSamples <= 0)
    {
        juce::AudioFormatReaderSource::getNextAudioBlock (info);
        return;
    }

    // Up to the end of the file, then on from its start.
    auto position = juce::AudioFormatReaderSource::getNextReadPosition() % length;
    if (position < 0)
        position += length;
    for (int done = 0; done < info.numSamples;)
    {
        const int part = (int) std::min<juce::int64> (info.numSamples - done, length - position);
        setNextReadPosition (position);
        juce::AudioFormatReaderSource::getNextAudioBlock ({ info.buffer, info.startSample + done, part });
        done += part;
        position = (position + part) % length;
    }
    setNextReadPosition (position);
}

} // namespace kestralum
