/*
 * Helpers for audio tests. They write float channels to a WAV file, read any basic-format file
 * back into one vector per channel, and compare channels sample by sample. They also make fresh
 * temporary folders and rewrite the frame count in a FLAC header.
 */
#include "tests/support/AudioFiles.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestralum::test
{

bool claimFlacLength (const juce::File& file, juce::uint64 frames)
{
    juce::MemoryBlock bytes;
    // At least 26 bytes, so bytes up to index 25 can be patched.
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 26)
        return false;
    auto* d = static_cast<juce::uint8*> (bytes.getData());
    if (std::memcmp (d, "fLaC", 4) != 0 || (d[4] & 0x7f) != 0) // the stream information comes first
        return false;
    // The top four bits of byte 21 are kept and bits 32 to 35 of frames go into its low four;
    // bytes 22 to 25 take the low 32 bits, most significant first. For example, 0x123456789 gives
    // a low nibble of 1 and then 0x23, 0x45, 0x67, 0x89.
    d[21] = (juce::uint8) ((d[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        d[22 + i] = (juce::uint8) (frames >> (24 - 8 * i));
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::File makeTemporaryFolder (const juce::String& name)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // A suffix is added when the name is taken, so each call gets a new folder; whether it was
    // created is not checked.
    auto folder = home.getChildFile ("audio-files").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

bool writeWavFile (const juce::File& file, const Channels& channels, double sampleRate, int bitsPerSample)
{
    // FileOutputStream appends to an existing file, so the file is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) channels.size(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream; if creation fails, the unique_ptr still deletes
    // the stream.
    stream.release();

    // The length is taken from the first channel.
    const int length = channels.empty() ? 0 : (int) channels[0].size();
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    // With no channels or no samples, the call succeeds without writing any audio.
    return length == 0 || writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), length);
}

AudioFileContents readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    AudioFileContents contents;
    if (reader == nullptr)
        return contents;

    contents.opened = true;
    contents.formatName = reader->getFormatName();
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    const int length = (int) reader->lengthInSamples;
    // The buffer gets at least one sample so it is never zero-sized; the vectors copy only length
    // samples.
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, std::max (length, 1));
    buffer.clear();
    reader->read (&buffer, 0, length, 0, true, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        contents.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
    return contents;
}

double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths give infinity.
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}

} // namespace kestralum::test
