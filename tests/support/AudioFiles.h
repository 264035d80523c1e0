#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kestralum::test
{

using Channels = std::vector<std::vector<float>>;

// A fresh empty folder under this test process's temporary HOME.
juce::File makeTemporaryFolder (const juce::String& name);

// Writes channels (all the same length) as a WAV file; false when it could not be written.
bool writeWavFile (const juce::File& file, const Channels& channels, double sampleRate, int bitsPerSample = 24);

struct AudioFileContents
{
    bool opened = false;
    juce::String formatName;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    Channels channels;

    int numChannels() const { return (int) channels.size(); }
    int length() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

// Sets the length a FLAC file states (the 36-bit frame count of its stream information), as a
// file cut short or damaged may claim more than it holds; false when it is no such file.
bool claimFlacLength (const juce::File& file, juce::uint64 frames);

// Reads a whole file with the framework's basic formats.
AudioFileContents readAudioFile (const juce::File& file);

// Largest absolute difference between a and b over their common length (infinity when lengths differ).
double maxDifference (const std::vector<float>& a, const std::vector<float>& b);

} // namespace kestralum::test
