/*
 * Wraps a source reader and copies its rate, bit depth, length, channel count and metadata, so
 * callers see the same file. Reads pass through until the reader is detached; after that they zero
 * the destination channels.
 */
#include "engine/fileio/DetachableReader.h"

#include <cstring>

namespace kestralum
{

// sourceToRead must not be null, since its format name is read before it is moved into source.
DetachableReader::DetachableReader (std::unique_ptr<juce::AudioFormatReader> sourceToRead)
    : juce::AudioFormatReader (nullptr, sourceToRead->getFormatName()),
      source (std::move (sourceToRead))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool DetachableReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Counted before the check, so once detached no read can reach the source unseen.
    ++readsUnderWay;
    // A detached read keeps this false, so callers see a failed read even though its channels hold
    // zeros.
    bool ok = false;
    if (! detached.load())
        ok = source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    else
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::memset (destChannels[c] + startOffsetInDestBuffer, 0, sizeof (int) * (size_t) numSamples);
    --readsUnderWay;
    return ok;
}

} // namespace kestralum
