#include "engine/fileio/RecordingWriter.h"

namespace kestralum
{

RecordingWriter::RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> formatWriter, juce::OutputStream& stream)
    : juce::AudioFormatWriter (nullptr, formatWriter->getFormatName(), formatWriter->getSampleRate(),
                               (unsigned int) formatWriter->getNumChannels(), (unsigned int) formatWriter->getBitsPerSample()),
      writer (std::move (formatWriter)),
      output (stream)
{
    // The samples reach the format's writer as it would have converted them itself.
    usesFloatingPointData = writer->isFloatingPoint();
}

RecordingWriter::~RecordingWriter() = default; // the format's writer closes the file and deletes its stream

bool RecordingWriter::write (const int** samples, int numSamples) { return writer->write (samples, numSamples); }

bool RecordingWriter::flush()
{
    writer->flush(); // false for the formats that have no header to bring up to date
    output.flush();
    return true;
}

} // namespace kestralum
