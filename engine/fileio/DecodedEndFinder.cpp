#include "engine/fileio/DecodedEndFinder.h"

#include <algorithm>

namespace kestralum
{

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
