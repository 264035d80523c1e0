#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kestralum
{

class AudioFileInputStream;

// Opens the audio files that come from outside, for the player and the export alike, so both
// accept the same files and see the same length. A header is trusted only as far as the file
// on disk can back it: a recording cut short by a crash claims gigabytes it does not hold.
class AudioFileOpener
{
public:
    // Far beyond any recording rig; each channel costs buffers and time in every reader.
    static constexpr int maxChannels = 64;

    // The first frames of a compressed file whose decoded values are checked for sound.
    static constexpr int probeFrames = 65536;

    // No compressed format we read packs more frames into one byte, even for digital silence.
    static constexpr juce::int64 maxCompressedFramesPerByte = 8192;

    enum class Problem
    {
        none,
        notFound,           // missing or an empty path
        isFolder,
        notRegularFile,     // a pipe, a socket or a device
        cannotOpen,         // exists but could not be opened
        unsupportedType,    // no format we know reads files with this name
        unreadable,         // a format claims the name but the content is damaged or not audio
        tooManyChannels,    // claimedChannels says how many
        unusableSampleRate, // claimedSampleRate says which
        unsupportedSamples  // a sample format the readers cannot decode exactly; sampleFormat says which
    };

    struct Result
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // only when problem is none
        Problem problem = Problem::none;
        int claimedChannels = 0;
        double claimedSampleRate = 0.0;
        juce::String sampleFormat; // e.g. "u-law", "64-bit float", "12-bit"

        // The stream the reader decodes (owned by the reader): it tells when the decoder has
        // used up the file, which may be before the length a compressed file's header claims
        // or, for a file cut while it is read, before the length it had.
        AudioFileInputStream* input = nullptr;

        // The length follows from the bytes (stored samples); otherwise it is a claim until decoded.
        bool lengthIsExact = false;
    };

    // Never blocks on a pipe; a reader that opens has 1 to maxChannels channels, a usable
    // rate, a length the file can hold (possibly 0), samples stored in a layout its reader
    // decodes exactly and, when compressed, a start that decodes to sound rather than to
    // values no recording holds.
    static Result open (juce::AudioFormatManager& formats, const juce::File& file);
};

} // namespace kestralum
