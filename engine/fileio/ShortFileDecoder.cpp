/*
 * Decodes a short audio file into memory on a detached thread and hands the buffer back through
 * the message thread. The thread takes ownership of the reader, the callback and a shared State.
 * The decoder object's only job afterwards is to set State's cancelled flag when it is destroyed.
 * The queued message-thread call checks that flag before calling done, so deleting the decoder
 * first silences the result without ever waiting for the decode.
 */
#include "engine/fileio/ShortFileDecoder.h"

#include <juce_events/juce_events.h>

#include <system_error>
#include <thread>

namespace kestralum
{

struct ShortFileDecoder::State
{
    bool cancelled = false; // message thread only
};

bool ShortFileDecoder::fits (const juce::AudioFormatReader& reader) noexcept
{
    // Empty readers are refused. maxFrames keeps the frame count far below the int range the
    // decoding thread casts it to, and maxSamples bounds the buffer across all channels.
    return reader.lengthInSamples > 0 && reader.lengthInSamples <= maxFrames
           && reader.lengthInSamples * (juce::int64) reader.numChannels <= maxSamples;
}

ShortFileDecoder::ShortFileDecoder (std::unique_ptr<juce::AudioFormatReader> reader, Done done)
    : state (std::make_shared<State>())
{
    // std::thread throws std::system_error when no thread can start. The catch swallows it, the
    // lambda and its reader and callback are destroyed, and done is never called.
    try
    {
        std::thread ([shared = state, source = std::shared_ptr<juce::AudioFormatReader> (std::move (reader)),
                      callback = std::move (done)]() mutable {
            juce::Thread::setCurrentThreadName ("KESTRALUM waveform");
            const int frames = (int) source->lengthInSamples;
            auto audio = std::make_unique<juce::AudioBuffer<float>> ((int) source->numChannels, frames);
            source->read (audio.get(), 0, frames, 0, true, true);
            source.reset(); // the file is closed here, not on the message thread

            // The decision is taken on the message thread, where the decoder is deleted.
            juce::MessageManager::callAsync ([shared, audio = std::shared_ptr<juce::AudioBuffer<float>> (std::move (audio)),
                                              callback = std::move (callback)]() mutable {
                // The destructor's write and this read both run on the message thread, so the flag
                // needs no lock. shared keeps State alive after the decoder itself is deleted.
                if (! shared->cancelled && callback)
                    callback (std::make_unique<juce::AudioBuffer<float>> (std::move (*audio)));
            });
        }).detach();
    }
    catch (const std::system_error&)
    {
    }
}

ShortFileDecoder::~ShortFileDecoder() { state->cancelled = true; }

} // namespace kestralum
