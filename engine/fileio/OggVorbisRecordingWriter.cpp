/*
 * Wraps libvorbis and libogg as a framework audio writer. create sets up the encoder, queues the
 * three header packets and writes them as a page of their own. Each write clips the float samples
 * into the analysis buffer, encodes every block that is ready and writes only full pages. flush
 * forces out a partial page, and the destructor marks the end of the stream, encodes the rest and
 * forces the last page. The Encoder's libvorbis state lives as long as the writer, and create must
 * run before any other call.
 */
#include "engine/fileio/OggVorbisRecordingWriter.h"

#include <vorbis/vorbisenc.h>

namespace kestralum
{

// info and comment are set up first in create; dsp, block and stream are set up only after
// streaming turns true, so the destructor clears those three only then.
struct OggVorbisRecordingWriter::Encoder
{
    ~Encoder()
    {
        if (streaming)
        {
            ogg_stream_clear (&stream);
            vorbis_block_clear (&block);
            vorbis_dsp_clear (&dsp);
        }
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    }

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    bool streaming = false;
};

std::unique_ptr<OggVorbisRecordingWriter> OggVorbisRecordingWriter::create (juce::OutputStream* destination, double rate,
                                                                             int channels, float quality)
{
    if (destination == nullptr || channels < 1)
        return nullptr;

    auto encoder = std::make_unique<Encoder>();
    vorbis_info_init (&encoder->info);
    vorbis_comment_init (&encoder->comment);
    // The failure return comes before the writer is built, so the caller still owns destination.
    if (vorbis_encode_init_vbr (&encoder->info, channels, (long) rate, quality) != 0)
        return nullptr;

    vorbis_analysis_init (&encoder->dsp, &encoder->info);
    vorbis_block_init (&encoder->dsp, &encoder->block);
    // Each stream gets a random serial number.
    ogg_stream_init (&encoder->stream, juce::Random::getSystemRandom().nextInt());
    encoder->streaming = true;

    ogg_packet identification, comments, codebooks;
    // The identification, comment and codebook packets must enter the stream in this order, before
    // any audio packet.
    vorbis_analysis_headerout (&encoder->dsp, &encoder->comment, &identification, &comments, &codebooks);
    ogg_stream_packetin (&encoder->stream, &identification);
    ogg_stream_packetin (&encoder->stream, &comments);
    ogg_stream_packetin (&encoder->stream, &codebooks);

    std::unique_ptr<OggVorbisRecordingWriter> writer (
        new OggVorbisRecordingWriter (destination, rate, channels, std::move (encoder)));
    writer->writePending (true); // the headers end their page, as the format asks
    return writer;
}

OggVorbisRecordingWriter::OggVorbisRecordingWriter (juce::OutputStream* destination, double rate, int channels,
                                                    std::unique_ptr<Encoder> newEncoder)
    : juce::AudioFormatWriter (destination, "Ogg-Vorbis file", rate, (unsigned int) channels, 16),
      encoder (std::move (newEncoder))
{
    usesFloatingPointData = true;
}

OggVorbisRecordingWriter::~OggVorbisRecordingWriter()
{
    vorbis_analysis_wrote (&encoder->dsp, 0); // the end of the stream
    // Encoding what the end marker released before forcing the last page keeps the final samples
    // from being dropped.
    encodeWhatIsReady();
    writePending (true);
    output->flush();
}

bool OggVorbisRecordingWriter::write (const int** samples, int numSamples)
{
    // This also keeps a zero count away from vorbis_analysis_wrote, where 0 would end the stream.
    if (numSamples <= 0)
        return true;

    auto** buffer = vorbis_analysis_buffer (&encoder->dsp, numSamples);
    const auto* const* channels = reinterpret_cast<const float* const*> (samples);
    // A null channel is written as silence, and the others are clipped to -1 to 1 before encoding.
    for (int c = 0; c < (int) numChannels; ++c)
    {
        if (channels[c] == nullptr)
            juce::FloatVectorOperations::clear (buffer[c], numSamples);
        else
            juce::FloatVectorOperations::clip (buffer[c], channels[c], -1.0f, 1.0f, numSamples);
    }
    vorbis_analysis_wrote (&encoder->dsp, numSamples);
    return encodeWhatIsReady();
}

bool OggVorbisRecordingWriter::flush() { return writePending (true); }

bool OggVorbisRecordingWriter::encodeWhatIsReady()
{
    bool ok = true;
    // blockout returns 1 while the analysis buffer holds enough for another block.
    while (vorbis_analysis_blockout (&encoder->dsp, &encoder->block) == 1)
    {
        vorbis_analysis (&encoder->block, nullptr);
        vorbis_bitrate_addblock (&encoder->block);

        ogg_packet packet;
        while (vorbis_bitrate_flushpacket (&encoder->dsp, &packet) == 1)
        {
            ogg_stream_packetin (&encoder->stream, &packet);
            // writePending runs before the && so every packet's page is tried; ok only records
            // that some write failed.
            ok = writePending (false) && ok;
        }
    }
    return ok;
}

bool OggVorbisRecordingWriter::writePending (bool force)
{
    bool ok = true;
    ogg_page page;
    // With force, ogg_stream_flush also emits a partial page; otherwise only full pages leave.
    // Either way the loop runs until nothing is left.
    while ((force ? ogg_stream_flush (&encoder->stream, &page) : ogg_stream_pageout (&encoder->stream, &page)) != 0)
    {
        // The body is written even when the header failed, and one failure makes the result false.
        ok = output->write (page.header, (size_t) page.header_len) && ok;
        ok = output->write (page.body, (size_t) page.body_len) && ok;
    }
    return ok;
}

} // namespace kestralum
