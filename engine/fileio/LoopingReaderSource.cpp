#include "engine/fileio/LoopingReaderSource.h"

#include "engine/fileio/AudioFileInputStream.h"

#include <algorithm>

namespace kestralum
{

LoopingReaderSource::LoopingReaderSource (juce::AudioFormatReader* fileReader, AudioFileInputStream* inputStream)
    : juce::AudioFormatReaderSource (fileReader, true),
      length (fileReader != nullptr ? fileReader->lengthInSamples : 0),
      input (inputStream)
{
}

juce::int64 LoopingReaderSource::getNextReadPosition() const
{
    const auto position = juce::AudioFormatReaderSource::getNextReadPosition();
    const auto total = getTotalLength();
    return looping.load() && total > 0 ? position % total : position;
}

void LoopingReaderSource::readPart (const juce::AudioSourceChannelInfo& info, juce::int64 position)
{
    setNextReadPosition (position);
    juce::AudioFormatReaderSource::getNextAudioBlock (info);
    if (input == nullptr || position >= length.load())
        return;

    const auto end = endFinder.observe (*info.buffer, info.startSample, info.buffer->getNumChannels(), position,
                                        info.numSamples, input->hasReachedEnd());
    if (end >= 0 && end < length.load())
    {
        length.store (end);
        endFinder.reset();
    }
}

void LoopingReaderSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto total = getTotalLength();
    if (info.numSamples <= 0)
        return;
    if (! looping.load() || total <= 0)
    {
        readPart (info, juce::AudioFormatReaderSource::getNextReadPosition());
        return;
    }

    // Up to the end of the file, then on from its start.
    auto position = juce::AudioFormatReaderSource::getNextReadPosition() % total;
    if (position < 0)
        position += total;
    for (int done = 0; done < info.numSamples;)
    {
        const int part = (int) std::min<juce::int64> (info.numSamples - done, total - position);
        readPart ({ info.buffer, info.startSample + done, part }, position);
        done += part;
        position = (position + part) % total;
    }
    setNextReadPosition (position);
}

} // namespace kestralum
