#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace kestralum
{

// Finds where a compressed file's audio really ends when its header claims more. A decoder
// that has used up its bytes fills the rest of the claim with silence; once its input has
// reported the end and only that silence has come for long enough, the end is known: just
// after the last sound. Files whose audio reaches its claim never get that far, so their
// length is never touched.
//
// A decoder that reads its input ahead meets the input's end while the bytes it holds still
// decode to audio, silence included: a good file's quiet tail must never pass for the end, so
// the silence believed is longer than all that the bytes read ahead could hold.
class DecodedEndFinder
{
public:
    // The exact silence that must follow the input's end, beyond what the decoder holds.
    static constexpr juce::int64 confirmFrames = 32768;

    // After the input's end, sound may still come from what the decoder had buffered
    // (a reservoir of a few thousand frames); sound later than this was no end at all.
    static constexpr juce::int64 bufferedFrames = 8192;

    explicit DecodedEndFinder (juce::int64 framesHeldAhead = bufferedFrames) noexcept;

    // frames [start, start + numFrames) of audio were just decoded; inputEnded tells whether
    // the input reported its end during that read. Returns the end once it is known, else -1.
    juce::int64 observe (const juce::AudioBuffer<float>& audio, int startInBuffer, int numChannels, juce::int64 start,
                         int numFrames, bool inputEnded) noexcept;

    // Forgets the watch, not what was heard: the end is never put before a sound.
    void reset() noexcept;

    // The input has reported its end and the silence after it is not yet long enough to tell.
    bool isWatching() const noexcept { return endSeenAt >= 0; }

private:
    const juce::int64 heldAhead;
    const juce::int64 silenceAfterInputEnd; // confirmFrames allows for bufferedFrames held
    juce::int64 endSeenAt = -1;  // where the read that met the input's end began
    juce::int64 lastSound = -1;  // the last frame since then that was not silent
    juce::int64 expectedNext = -1;
    juce::int64 furthestSound = -1; // over every read: the audio never ends before it
};

} // namespace kestralum
