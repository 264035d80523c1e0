/*
 * Reads a file reader into blocks and, when looping, wraps at the current length. Every read
 * passes through readPart. There, a decoder that once gave an all-silent block is swapped for a
 * reopened one before any read that is not straight on. The end finder may also shorten the length
 * when the decoded audio stops before the claimed end. Positions, length and the looping flag are
 * atomics, so other threads may set them. readerNext and gaveOnlySilence belong to the reading
 * thread alone.
 */
#include "engine/fileio/LoopingReaderSource.h"

#include "engine/fileio/AudioFileInputStream.h"

#include <algorithm>

namespace kestralum
{
namespace
{
// True only when both the minimum and the maximum of every channel over the span are zero, that
// is, exact digital silence.
bool isSilent (const juce::AudioSourceChannelInfo& info) noexcept
{
    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (info.buffer->getReadPointer (c, info.startSample),
                                                                      info.numSamples);
        if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
            return false;
    }
    return true;
}
} // namespace

// A null reader gives a length of 0. With no stream there is nothing to measure, so the length
// counts as measured from the start.
LoopingReaderSource::LoopingReaderSource (juce::AudioFormatReader* fileReader, AudioFileInputStream* inputStream,
                                          Reopen reopenFile, bool lengthIsExact)
    : reader (fileReader),
      length (fileReader != nullptr ? fileReader->lengthInSamples : 0),
      lengthMeasured (lengthIsExact || inputStream == nullptr),
      input (inputStream),
      reopen (std::move (reopenFile))
{
}

juce::int64 LoopingReaderSource::getNextReadPosition() const
{
    const auto position = nextPosition.load();
    const auto total = getTotalLength();
    // Wraps only for reporting: with a total of 1000 and nextPosition at 2500, a looping source
    // reports 500.
    return looping.load() && total > 0 ? position % total : position;
}

void LoopingReaderSource::readPart (const juce::AudioSourceChannelInfo& info, juce::int64 position)
{
    // A reader is replaced only after it has given silence and is then asked to jump. A fresh
    // reader with another channel count is refused, and the flag clears either way, so a failing
    // reopen is not retried on every block.
    if (gaveOnlySilence && position != readerNext && reopen)
    {
        AudioFileInputStream* freshInput = nullptr;
        if (auto fresh = reopen (freshInput); fresh != nullptr && fresh->numChannels == reader->numChannels)
        {
            // The fresh reader may not claim more than the current one, which may already be cut
            // to a found end.
            fresh->lengthInSamples = std::min (fresh->lengthInSamples, reader->lengthInSamples);
            reader = std::move (fresh);
            input = freshInput;
        }
        gaveOnlySilence = false;
    }

    // As the framework's reader source reads, so a file plays exactly as it decodes.
    reader->read (info.buffer, info.startSample, info.numSamples, position, true, true);
    readerNext = position + info.numSamples;
    const bool silent = isSilent (info);
    gaveOnlySilence = gaveOnlySilence || silent;

    // Without the stream, or at or past the current length, there is nothing left to measure.
    if (input == nullptr || position >= length.load())
        return;
    if (! silent && readerNext >= length.load())
        lengthMeasured.store (true); // sound right up to the claimed end

    const auto end = endFinder.observe (*info.buffer, info.startSample, info.buffer->getNumChannels(), position,
                                        info.numSamples, input->hasReachedEnd());
    // Only an end shorter than the current length is taken: with 100000 claimed and an end found
    // at 96000, both the reader and the source become 96000 long.
    if (end >= 0 && end < length.load())
    {
        // The decoder is never asked past the end again: the framework's read gives silence there.
        reader->lengthInSamples = end;
        length.store (end);
        lengthMeasured.store (true);
        endFinder.reset();
    }
}

void LoopingReaderSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto total = getTotalLength();
    if (info.numSamples <= 0 || reader == nullptr)
        return;
    // When not looping, or with nothing to loop over, the read goes straight on, past the end if
    // asked.
    if (! looping.load() || total <= 0)
    {
        const auto position = nextPosition.load();
        readPart (info, position);
        nextPosition.store (position + info.numSamples);
        return;
    }

    // Up to the end of the file, then on from its start.
    auto position = nextPosition.load() % total;
    // A negative position set from outside stays negative under %: -300 with a total of 1000
    // becomes 700.
    if (position < 0)
        position += total;
    for (int done = 0; done < info.numSamples;)
    {
        // Each part stops at the file's end: with a total of 1000 and position 900, a block of 256
        // is read as 100 samples, then 156 from the start.
        const int part = (int) std::min<juce::int64> (info.numSamples - done, total - position);
        readPart ({ info.buffer, info.startSample + done, part }, position);
        done += part;
        position = (position + part) % total;
    }
    nextPosition.store (position);
}

} // namespace kestralum
