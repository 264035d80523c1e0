#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace kestralum
{

// Decodes a short file whole into memory on a thread of its own, so whatever draws it from
// there never touches the disk; a read that hangs holds up only that thread.
class ShortFileDecoder
{
public:
    // Enough for a waveform up to 2048 pixels wide at the overview's 512 samples a point,
    // below which the framework's overview reads the file itself while it draws.
    static constexpr juce::int64 maxFrames = 512 * 2048;
    static constexpr juce::int64 maxSamples = juce::int64 { 1 } << 23; // all channels: 32 MB

    static bool fits (const juce::AudioFormatReader& reader) noexcept;

    using Done = std::function<void (std::unique_ptr<juce::AudioBuffer<float>> audio)>;

    // Message thread. Starts decoding; done is called later on the message thread, unless this
    // object is gone by then. Without a thread to decode on, nothing is ever called.
    ShortFileDecoder (std::unique_ptr<juce::AudioFormatReader> reader, Done done);
    ~ShortFileDecoder(); // message thread; never waits: a decode under way ends on its own

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (ShortFileDecoder)
};

} // namespace kestralum
