#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kestralum
{

class AudioFileInputStream;

// Where a WAV (RIFF, RF64 or Wave64) or AIFF file keeps its format description and its
// samples, found by reading each chunk's header and seeking past its body, whatever it
// claims to hold. The framework's readers load some metadata chunks whole (a damaged or
// crafted list can claim gigabytes), so they are handed a rebuilt file instead: the format
// chunk as stored, then the samples where they lie, and nothing else.
class PcmContainer
{
public:
    enum class Status
    {
        notThisContainer, // not a file of this kind at all
        damaged,          // no format chunk, or a chunk that runs past the end hides the samples
        unsupported,      // a known form the readers cannot decode; unsupportedForm says which
        found
    };

    // The most format chunk bytes kept: every layout the readers decode fits in 40.
    static constexpr int maxFormatBytes = 256;

    static PcmContainer scanWav (AudioFileInputStream& input);
    static PcmContainer scanAiff (AudioFileInputStream& input);

    // The rebuilt file over input, which it takes; only when found.
    std::unique_ptr<juce::InputStream> createStream (std::unique_ptr<AudioFileInputStream> input) const;

    Status status = Status::notThisContainer;
    juce::String unsupportedForm;
    juce::int64 dataStart = 0;  // where the samples start in the file
    juce::int64 dataLength = 0; // what of them the file holds (a size of 0 or past the end reads to the end)
    int formatTag = -1;         // a WAV file's format code (an extensible one's sub-format)
    int bitsPerSample = 0;

private:
    juce::MemoryBlock header; // what the reader sees before the samples
};

} // namespace kestralum
