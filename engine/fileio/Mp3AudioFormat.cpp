/*
 * Supplies an MP3 format whose readers are Mp3Reader and which writes nothing. It registers that
 * format in one manager alongside the framework's WAV, AIFF, FLAC and Ogg Vorbis formats.
 */
#include "engine/fileio/Mp3AudioFormat.h"

#include "engine/fileio/Mp3Reader.h"

#include <memory>

namespace kestralum
{

Mp3AudioFormat::Mp3AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

void Mp3AudioFormat::registerReadableFormats (juce::AudioFormatManager& formats)
{
    // The framework's basic formats in their order, with this one in place of its MP3 reader.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mp3AudioFormat(), false);
}

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    auto reader = std::make_unique<Mp3Reader> (stream);
    if (reader->isOpen())
        return reader.release();
    // The reader's base class deletes input when the reader is destroyed. Clearing input first
    // leaves the caller's stream alive when the caller asked for it not to be deleted.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

} // namespace kestralum
