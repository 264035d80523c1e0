#include "engine/fileio/DecodedEndFinder.h"

#include <algorithm>
#include <cmath>

namespace kestralum
{

namespace
{
// The framework's MP3 reader buffers 8 KiB of its input; a frame may straddle the buffer's end.
constexpr double mp3BytesReadAhead = 8192.0 + 2 * 1441.0;
} // namespace

juce::int64 DecodedEndFinder::framesHeldAheadBy (const juce::AudioFormatReader& reader)
{
    if (reader.getFormatName() != "MP3 file" || reader.sampleRate <= 0.0)
        return bufferedFrames;

    // The fewest bytes a frame can take: 32 kbit/s for 1152 frames at MPEG-1 rates, 8 kbit/s
    // for 576 frames at the lower rates.
    const bool mpeg1 = reader.sampleRate >= 32000.0;
    const double framesPerByte = reader.sampleRate / (mpeg1 ? 4000.0 : 1000.0);
    return std::max (bufferedFrames, (juce::int64) std::ceil (mp3BytesReadAhead * framesPerByte));
}

DecodedEndFinder::DecodedEndFinder (juce::int64 framesHeldAhead) noexcept
    : heldAhead (std::max (bufferedFrames, framesHeldAhead)),
      silenceAfterInputEnd (confirmFrames + heldAhead - bufferedFrames)
{
}

void DecodedEndFinder::reset() noexcept
{
    endSeenAt = -1;
    lastSound = -1;
    expectedNext = -1;
}

juce::int64 DecodedEndFinder::observe (const juce::AudioBuffer<float>& audio, int startInBuffer, int numChannels,
                                       juce::int64 start, int numFrames, bool inputEnded) noexcept
{
    if (numFrames <= 0)
        return -1;

    // A jump back (a seek, a loop to the start) begins the watch again. A jump forward (a
    // read-ahead that fell behind) skips only what the decoder gives as silence by now.
    if (endSeenAt >= 0 && start < expectedNext)
        reset();
    if (endSeenAt < 0)
    {
        if (! inputEnded)
            return -1;
        endSeenAt = start;
        lastSound = start - 1;
    }
    expectedNext = start + numFrames;

    numChannels = std::min (numChannels, audio.getNumChannels());
    for (int i = numFrames; --i >= 0;)
    {
        bool sound = false;
        for (int c = 0; c < numChannels && ! sound; ++c)
            sound = audio.getSample (c, startInBuffer + i) != 0.0f;
        if (sound)
        {
            lastSound = std::max (lastSound, start + i);
            furthestSound = std::max (furthestSound, start + i);
            break;
        }
    }

    if (lastSound >= endSeenAt + heldAhead)
    {
        reset(); // the decoder went on: the input only ran dry for a moment (a seek's probe)
        return -1;
    }

    const auto end = std::max ({ lastSound + 1, endSeenAt, furthestSound + 1 });
    return expectedNext - end >= confirmFrames && expectedNext - endSeenAt >= silenceAfterInputEnd ? end : -1;
}

} // namespace kestralum
