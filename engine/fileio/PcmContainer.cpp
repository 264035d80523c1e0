/*
 * Finds the format description and the sample bytes in WAV, RF64, BW64, Wave64, AIFF and AIFC
 * files whose sizes may be zero, wrong or cut short. scanWav and scanAiff walk the chunks, keep
 * the first format chunk and the data position and length, and build a fresh minimal header in
 * header. A file that is not of the form leaves the default status; one without a usable format
 * chunk is damaged. After a found result, createStream hands a reader a stream that shows the
 * rebuilt header followed by the original sample bytes.
 */
#include "engine/fileio/PcmContainer.h"

#include "engine/fileio/AudioFileInputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestralum
{
namespace
{
// With this tag the real format tag sits at byte 24 of the format body.
constexpr int waveExtensible = 0xfffe;

// Wave64 names its chunks by GUID; the first four bytes spell the RIFF name they stand for.
constexpr juce::uint8 wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
constexpr juce::uint8 wave64Tail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

// Fails on any short read, so a chunk header or body cut off by the end of the file counts as
// unreadable.
bool readAt (AudioFileInputStream& stream, juce::int64 position, void* dest, int numBytes)
{
    stream.setPosition (position);
    return stream.read (dest, numBytes) == numBytes;
}

bool isWave64Name (const juce::uint8* guid, const char* name)
{
    // A name matches only when its four bytes and the shared twelve-byte tail both match.
    return std::memcmp (guid, name, 4) == 0 && std::memcmp (guid + 4, wave64Tail, sizeof (wave64Tail)) == 0;
}

// Appends fields to a MemoryBlock in call order; each call returns the writer so fields chain.
class Writer
{
public:
    explicit Writer (juce::MemoryBlock& target) : block (target) {}

    Writer& tag (const char* name) { return raw (name, 4); }
    Writer& raw (const void* data, size_t size)
    {
        block.append (data, size);
        return *this;
    }
    Writer& le32 (juce::uint32 v) { return bytes (v, 4, false); }
    Writer& le64 (juce::uint64 v) { return bytes (v, 8, false); }
    Writer& be32 (juce::uint32 v) { return bytes (v, 4, true); }

private:
    // le32 (0x11223344) appends 44 33 22 11; be32 of the same appends 11 22 33 44.
    Writer& bytes (juce::uint64 v, int size, bool bigEndian)
    {
        for (int i = 0; i < size; ++i)
        {
            const auto b = (juce::uint8) (v >> (8 * (bigEndian ? size - 1 - i : i)));
            block.append (&b, 1);
        }
        return *this;
    }

    juce::MemoryBlock& block;
};

// What a chunk claims, bounded by what the file holds past its header: a size of zero (a
// recorder that never wrote it) or one past the end reads the samples up to the end.
juce::int64 samplesHeld (juce::uint64 claimed, juce::int64 available)
{
    // With 1000 bytes available, a claim of 0 or 5000 gives 1000 and a claim of 400 gives 400.
    return claimed == 0 || claimed > (juce::uint64) available ? available : (juce::int64) claimed;
}

// Only the status is set; positions and header stay at their defaults.
PcmContainer damaged()
{
    PcmContainer container;
    container.status = PcmContainer::Status::damaged;
    return container;
}

// Shows a reader a rebuilt header and, after it, the file's sample bytes where they lie.
class RebuiltFileStream : public juce::InputStream
{
public:
    RebuiltFileStream (std::unique_ptr<AudioFileInputStream> in, const juce::MemoryBlock& rebuiltHeader, juce::int64 start,
                       juce::int64 length)
        : source (std::move (in)), header (rebuiltHeader), dataStart (start), dataLength (length)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Negative positions clamp to 0; positions past the end are kept and later reads return 0.
        position = std::max<juce::int64> (0, newPosition);
        return true;
    }

    // Serves the header copy first, then the source. With a 44-byte header at position 40, reading
    // 10 bytes copies 4 from the header and 6 from the source at dataStart.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;
        if (position < headerSize && maxBytesToRead > 0)
        {
            const auto n = (int) std::min<juce::int64> (maxBytesToRead, headerSize - position);
            std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) n);
            done = n;
            position += n;
        }
        const auto wanted = std::min<juce::int64> (maxBytesToRead - done, getTotalLength() - position);
        if (wanted > 0)
        {
            source->setPosition (dataStart + position - headerSize);
            const auto got = source->read (dest + done, (int) wanted);
            // A short source read advances the position only by the bytes that came back.
            done += got;
            position += got;
        }
        return done;
    }

private:
    const std::unique_ptr<AudioFileInputStream> source;
    const juce::MemoryBlock header;
    const juce::int64 dataStart, dataLength;
    juce::int64 position = 0;
};
} // namespace

PcmContainer PcmContainer::scanWav (AudioFileInputStream& input)
{
    PcmContainer found;
    const auto size = input.getFileSize();
    juce::uint8 head[40];
    // A file under 12 bytes keeps the default status.
    if (! readAt (input, 0, head, 12))
        return found;

    // Wave64 needs 40 bytes: its riff GUID, a 64-bit size and the wave GUID at 24.
    const bool wave64 = size >= 40 && readAt (input, 0, head, 40) && std::memcmp (head, wave64Riff, 16) == 0
                        && isWave64Name (head + 24, "wave");
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0; // the same layout
    if (! wave64)
    {
        // RIFX has WAVE in the same place, so it is named as unsupported rather than left
        // unrecognised.
        if (std::memcmp (head + 8, "WAVE", 4) != 0)
            return found;
        if (std::memcmp (head, "RIFX", 4) == 0)
        {
            found.status = Status::unsupported;
            found.unsupportedForm = "big-endian RIFX";
            return found;
        }
        if (! rf64 && std::memcmp (head, "RIFF", 4) != 0)
            return found;
    }

    // The container's own size is left aside: recorders that stop short leave it 0 or wrong,
    // and the chunks say what lies where.
    const int chunkHeader = wave64 ? 24 : 8;
    // Wave64 chunks start on 8-byte boundaries, RIFF chunks on even ones.
    const juce::int64 alignment = wave64 ? 8 : 2;
    juce::MemoryBlock format;
    juce::uint64 rf64DataLength = 0;
    bool haveData = false, hidden = false;
    // The walk ends once both data and format are found, or when no chunk header fits.
    for (juce::int64 position = wave64 ? 40 : 12; position + chunkHeader <= size && ! (haveData && ! format.isEmpty());)
    {
        juce::uint8 h[24];
        if (! readAt (input, position, h, chunkHeader))
            break;

        const auto is = [&] (const char* name) { return wave64 ? isWave64Name (h, name) : std::memcmp (h, name, 4) == 0; };
        juce::uint64 body = 0;
        if (wave64)
        {
            // A Wave64 size counts its own 24-byte header; anything smaller gives an empty body.
            const auto total = juce::ByteOrder::littleEndianInt64 (h + 16);
            body = total >= 24 ? total - 24 : 0;
        }
        else
        {
            body = juce::ByteOrder::littleEndianInt (h + 4);
        }
        const auto bodyStart = position + chunkHeader;
        const auto available = size - bodyStart;

        if (is ("data"))
        {
            // An RF64 data chunk carries a placeholder size; a ds64 chunk read before it supplies
            // the real length.
            if (rf64 && rf64DataLength > 0)
                body = rf64DataLength;
            found.dataStart = bodyStart;
            found.dataLength = samplesHeld (body, available);
            haveData = true;
            if ((juce::uint64) found.dataLength != body)
                break; // the samples run to the end: nothing can follow them
        }
        else if (is ("fmt ") && format.isEmpty())
        {
            // Only the first format chunk counts, read up to maxFormatBytes and the end of the
            // file; under 16 bytes it lacks the tag and bit depth.
            format.setSize ((size_t) std::min<juce::uint64> (body, (juce::uint64) std::min<juce::int64> (maxFormatBytes, available)));
            if (format.getSize() < 16 || ! readAt (input, bodyStart, format.getData(), (int) format.getSize()))
                return damaged();
            const auto* f = static_cast<const juce::uint8*> (format.getData());
            found.formatTag = juce::ByteOrder::littleEndianShort (f);
            found.bitsPerSample = juce::ByteOrder::littleEndianShort (f + 14);
            if (found.formatTag == waveExtensible)
                found.formatTag = format.getSize() >= 26 ? juce::ByteOrder::littleEndianShort (f + 24) : -1;
        }
        else if (rf64 && is ("ds64") && body >= 28)
        {
            // The ds64 body holds the 64-bit container size, then the 64-bit data size; only the
            // data size is kept.
            juce::uint8 sizes[16];
            if (readAt (input, bodyStart, sizes, 16))
                rf64DataLength = juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }

        if (body > (juce::uint64) available)
        {
            // A chunk running past the end hides anything after it; it matters only when data was
            // not found yet.
            hidden = ! haveData; // cut off: whatever was meant to follow is not in the file
            break;
        }
        position = bodyStart + (juce::int64) body;
        // Rounds up: position 45 becomes 46 in RIFF and 48 in Wave64.
        position += (alignment - position % alignment) % alignment;
    }

    if (format.isEmpty() || (hidden && ! haveData))
        return damaged();

    if (! haveData)
        found.dataStart = size; // a header alone: it holds no audio

    // A plain RIFF header unless its 32-bit sizes cannot say how much the file holds.
    const auto formatSize = (juce::uint32) format.getSize();
    // The format body is padded to an even length with one zero byte, while its size field keeps
    // the unpadded length.
    const auto formatPadded = formatSize + (formatSize & 1);
    const juce::MemoryBlock pad (1, true);
    // Counts WAVE, the format chunk with its padding, the data chunk header and the samples.
    const auto riffSize = (juce::uint64) 4 + 8 + formatPadded + 8 + (juce::uint64) found.dataLength;
    Writer w (found.header);
    // Above 32 bits, RF64 sets the 32-bit sizes to 0xffffffff and puts the real sizes in ds64. The
    // container size grows by the 36-byte ds64 chunk, and the sample count and table count are 0.
    if (riffSize + 64 > std::numeric_limits<juce::uint32>::max())
    {
        w.tag ("RF64").le32 (0xffffffffu).tag ("WAVE");
        w.tag ("ds64").le32 (28).le64 (riffSize + 36).le64 ((juce::uint64) found.dataLength).le64 (0).le32 (0);
    }
    else
    {
        w.tag ("RIFF").le32 ((juce::uint32) riffSize).tag ("WAVE");
    }
    w.tag ("fmt ").le32 (formatSize).raw (format.getData(), formatSize).raw (pad.getData(), formatPadded - formatSize);
    w.tag ("data").le32 (riffSize + 64 > std::numeric_limits<juce::uint32>::max() ? 0xffffffffu : (juce::uint32) found.dataLength);
    found.status = Status::found;
    return found;
}

// Walks the FORM chunks as scanWav does, with big-endian sizes and even alignment, keeping the
// first COMM chunk and the SSND samples.
PcmContainer PcmContainer::scanAiff (AudioFileInputStream& input)
{
    PcmContainer found;
    const auto size = input.getFileSize();
    juce::uint8 head[12];
    if (! readAt (input, 0, head, 12) || std::memcmp (head, "FORM", 4) != 0
        || (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
        return found;

    juce::MemoryBlock common;
    bool haveData = false, hidden = false;
    for (juce::int64 position = 12; position + 8 <= size && ! (haveData && ! common.isEmpty());)
    {
        juce::uint8 h[8];
        if (! readAt (input, position, h, 8))
            break;
        const juce::uint64 body = juce::ByteOrder::bigEndianInt (h + 4);
        const auto bodyStart = position + 8;
        const auto available = size - bodyStart;

        // The sound chunk body starts with a 4-byte offset and a 4-byte block size; the samples
        // begin offset bytes after both.
        if (std::memcmp (h, "SSND", 4) == 0 && body >= 8 && available >= 8)
        {
            juce::uint8 offset[4];
            if (! readAt (input, bodyStart, offset, 4))
                break;
            const auto skip = (juce::uint64) juce::ByteOrder::bigEndianInt (offset);
            // An offset past the end of the file leaves the data unfound.
            if (skip > (juce::uint64) available - 8)
                break;
            found.dataStart = bodyStart + 8 + (juce::int64) skip;
            // A body of 1008 with offset 0 claims 1000 sample bytes.
            const auto claimed = body >= 8 + skip ? body - 8 - skip : 0;
            // The rebuilt sound chunk's 32-bit size must still hold the samples' length.
            found.dataLength = std::min<juce::int64> (samplesHeld (claimed, size - found.dataStart),
                                                      std::numeric_limits<juce::uint32>::max() - 64);
            haveData = true;
            if ((juce::uint64) found.dataLength != claimed)
                break;
        }
        else if (std::memcmp (h, "COMM", 4) == 0 && common.isEmpty())
        {
            common.setSize ((size_t) std::min<juce::uint64> (body, (juce::uint64) std::min<juce::int64> (maxFormatBytes, available)));
            // A COMM under 18 bytes cannot hold the channel count, frame count, bit depth and
            // rate.
            if (common.getSize() < 18 || ! readAt (input, bodyStart, common.getData(), (int) common.getSize()))
                return damaged();
        }

        if (body > (juce::uint64) available)
        {
            hidden = ! haveData;
            break;
        }
        position = bodyStart + (juce::int64) body;
        position += position & 1;
    }

    if (common.isEmpty() || (hidden && ! haveData))
        return damaged();
    if (! haveData)
        found.dataStart = size;

    // The description first, as the framework's reader bounds the length by the sound chunk
    // only when it already knows the frame size.
    const auto commonSize = (juce::uint32) common.getSize();
    const auto commonPadded = commonSize + (commonSize & 1);
    const juce::MemoryBlock pad (1, true);
    // Adds the offset and block size fields to the samples; the clamp above keeps this within 32
    // bits.
    const auto soundSize = (juce::uint32) (8 + found.dataLength);
    Writer w (found.header);
    // Keeps the original AIFF or AIFC type, so an AIFC's compression field is still read from
    // COMM.
    w.tag ("FORM").be32 (4 + 8 + commonPadded + 8 + soundSize).raw (head + 8, 4);
    w.tag ("COMM").be32 (commonSize).raw (common.getData(), commonSize).raw (pad.getData(), commonPadded - commonSize);
    // Offset and block size are written as 0, so the samples follow the chunk header directly.
    w.tag ("SSND").be32 (soundSize).be32 (0).be32 (0);
    found.status = Status::found;
    return found;
}

std::unique_ptr<juce::InputStream> PcmContainer::createStream (std::unique_ptr<AudioFileInputStream> input) const
{
    jassert (status == Status::found);
    // Bounds the source at the end of the samples, so trailing chunks never reach the reader.
    input->setReadableLength (dataStart + dataLength);
    return std::make_unique<RebuiltFileStream> (std::move (input), header, dataStart, dataLength);
}

} // namespace kestralum
