// Audio files that a crashed recorder, a broken copy or a stranger leave behind: the player
// and the export must refuse them with a message, or use exactly the audio they hold.
#include "engine/fileio/AudioFileOpener.h"
#include "engine/fileio/FilePlayer.h"
#include "engine/fileio/Mp3AudioFormat.h"
#include "engine/fileio/OfflineRenderer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Signals.h"
#include "tests/support/Watchdog.h"
#include "tests/support/StubProcessor.h"
#include "tests/support/SystemCallCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <sys/stat.h>

namespace kestralum
{
namespace
{
// Every built file and every prepared player use this rate, so a file's length in seconds is its
// frame count divided by it: realFrames / rate = 1.0 s.
constexpr double rate = 48000.0;
constexpr int realFrames = 48000; // every damaged file holds one real second
// Each opening, playing and exporting phase below gets its own watchdog with this limit in
// milliseconds, so a reader that trusts a huge claimed size is bounded per phase.
constexpr int caseTimeoutMs = 20000;

// Little-endian fields, to put a file together byte by byte.
class Bytes
{
public:
    // Copies exactly four bytes of the string and no terminator; a three-letter literal such as
    // "abc" therefore contributes its trailing zero as the fourth byte.
    Bytes& tag (const char* fourCharacters) { return raw (fourCharacters, 4); }
    // Only the low two bytes are written, so 0xffff becomes ff ff; the minus-1-bit AIFF case
    // relies on this field reading back as -1 when signed.
    Bytes& u16 (juce::uint32 v) { return little (v, 2); }
    // Takes a 64-bit value so MemoryBlock sizes can be passed without a cast; anything above the
    // low 32 bits is dropped.
    Bytes& u32 (juce::uint64 v) { return little (v, 4); }
    Bytes& u64 (juce::uint64 v) { return little (v, 8); }
    // The big-endian writers serve AIFF, whose fields are big-endian, and the RIFX header.
    Bytes& be16 (juce::uint32 v) { return big (v, 2); }
    Bytes& be32 (juce::uint32 v) { return big (v, 4); }
    // Every builder returns *this so that a whole header can be written as one chain of calls.
    Bytes& raw (const void* data, size_t size)
    {
        block.append (data, size);
        return *this;
    }
    Bytes& raw (const juce::MemoryBlock& data) { return raw (data.getData(), data.getSize()); }

    // Replaces whatever the file held, so a name reused by a later case never keeps old bytes.
    bool writeTo (const juce::File& file) const { return file.replaceWithData (block.getData(), block.getSize()); }
    const juce::MemoryBlock& data() const noexcept { return block; }

private:
    // Emits the most significant byte first: 0x12345678 with size 4 gives 12 34 56 78.
    Bytes& big (juce::uint64 v, int size)
    {
        for (int i = size; --i >= 0;)
        {
            const auto b = (juce::uint8) (v >> (8 * i));
            block.append (&b, 1);
        }
        return *this;
    }

    // Emits the least significant byte first: 0x12345678 with size 4 gives 78 56 34 12.
    Bytes& little (juce::uint64 v, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            const auto b = (juce::uint8) (v >> (8 * i));
            block.append (&b, 1);
        }
        return *this;
    }

    // Only grows; each append adds to the end and nothing is removed.
    juce::MemoryBlock block;
};

// 16-bit PCM format chunk body.
Bytes& pcmFormat (Bytes& b, juce::uint32 channels)
{
    // A 24-byte chunk: body size 16, format tag 1, channels, rate, byte rate (48000 * 2 channels *
    // 2 bytes = 192000 for stereo), block align and 16 bits. The caller has already written the
    // RIFF header.
    return b.tag ("fmt ").u32 (16).u16 (1).u16 (channels).u32 ((juce::uint32) rate)
        .u32 ((juce::uint32) rate * channels * 2).u16 (channels * 2).u16 (16);
}

// realFrames of a 16-bit sine, interleaved over the channels.
juce::MemoryBlock pcmSamples (int channels, int frames = realFrames)
{
    // Each float sample is scaled by 32767 and rounded, then written to every channel of its frame
    // at index i * channels + c.
    const auto sine = test::makeSine (440.0, rate, frames);
    // Two bytes per sample per channel: stereo at 48000 frames gives 192000 bytes.
    juce::MemoryBlock data ((size_t) (frames * channels * 2));
    auto* out = static_cast<juce::int16*> (data.getData());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = (juce::int16) std::lround (sine[(size_t) i] * 32767.0f);
    return data;
}

bool writeHeaderOnly (const juce::File& f)
{
    Bytes b;
    // RIFF size 36 is "WAVE" (4) plus the format chunk (24) plus the data chunk header (8), so the
    // header is consistent and the data chunk holds zero bytes.
    b.tag ("RIFF").u32 (36).tag ("WAVE");
    pcmFormat (b, 2).tag ("data").u32 (0);
    return b.writeTo (f);
}

// A metadata list before the audio whose length runs past the end of the file.
bool writeHiddenData (const juce::File& f, const char* listType)
{
    const auto samples = pcmSamples (2);
    Bytes b;
    // The list claims 0x7ffffff0 bytes, far past the file's end, so a reader that skips chunks by
    // their claimed size jumps over the data chunk and never reaches the audio.
    b.tag ("RIFF").u32 (0xfffffff0u).tag ("WAVE");
    pcmFormat (b, 2).tag ("LIST").u32 (0x7ffffff0u).tag (listType);
    b.tag ("data").u32 (samples.getSize()).raw (samples);
    return b.writeTo (f);
}

// Good audio, then a list of labels whose length runs past the end of the file.
bool writeDamagedTail (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    Bytes b;
    b.tag ("RIFF").u32 (0xfffffff0u).tag ("WAVE");
    pcmFormat (b, 2).tag ("data").u32 (samples.getSize()).raw (samples);
    // The label subchunk's size 8 covers a cue id of 1 and the four bytes of "abc" with its
    // terminator; the enclosing list's claimed length again overruns the file, but only after all
    // the audio.
    b.tag ("LIST").u32 (0x7ffffff0u).tag ("adtl").tag ("labl").u32 (8).u32 (1).tag ("abc");
    return b.writeTo (f);
}

bool writeManyChannels (const juce::File& f, juce::uint32 channels)
{
    Bytes b;
    // 4096 zero bytes of audio; the channel count is what makes the file unplayable, not the data.
    b.tag ("RIFF").u32 (36 + 4096).tag ("WAVE");
    pcmFormat (b, channels).tag ("data").u32 (4096);
    return b.raw (juce::MemoryBlock (4096, true)).writeTo (f);
}

// What an interrupted recorder leaves: the header claims about 4 GB, the file holds 1 s.
bool writeClaimingFourGigabytes (const juce::File& f)
{
    Bytes b;
    b.tag ("RIFF").u32 (0xfffffff8u).tag ("WAVE");
    // The data chunk claims 0xffffffd0 bytes while only 192000 follow; the expected result is
    // exactly realFrames, so the reader must stop at what the file holds.
    pcmFormat (b, 2).tag ("data").u32 (0xffffffd0u);
    return b.raw (pcmSamples (2)).writeTo (f);
}

// Its 64-bit sizes claim 2^62 bytes of audio and 2^62 frames.
bool writeRf64ClaimingAnAge (const juce::File& f)
{
    // 2^62 goes into the RIFF size (plus 36), the data size and the frame count of the ds64 chunk,
    // whose table length is 0.
    const juce::uint64 huge = juce::uint64 { 1 } << 62;
    Bytes b;
    b.tag ("RF64").u32 (0xffffffffu).tag ("WAVE");
    b.tag ("ds64").u32 (28).u64 (huge + 36).u64 (huge).u64 (huge).u32 (0);
    pcmFormat (b, 1).tag ("data").u32 (0xffffffffu);
    return b.raw (pcmSamples (1)).writeTo (f);
}

bool writeGarbage (const juce::File& f)
{
    // A fixed seed makes the 300000 bytes the same on every run, so a failure repeats.
    juce::Random random (20261214);
    juce::MemoryBlock bytes (300000);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    return f.replaceWithData (bytes.getData(), bytes.getSize());
}

// A float file holds what it was given; a few bad samples are left to the engine's input guard.
bool writeFloatWithBadSamples (const juce::File& f)
{
    auto sine = test::makeSine (440.0, rate, realFrames);
    // A NaN and an out-of-range value are kept in the file; the case still expects full playback
    // and export of realFrames.
    sine[10] = std::numeric_limits<float>::quiet_NaN();
    sine[20] = 1.0e7f;
    return test::writeWavFile (f, { sine, sine }, rate, 32);
}

// An AIFF file with the given sample size whose sound chunk holds bytes of the 16-bit sine;
// the format chunk (COMM) comes before or after the sound (SSND).
bool writeAiff (const juce::File& f, int channels, int bits, bool soundFirst)
{
    const auto samples = pcmSamples (channels);
    Bytes comm, ssnd;
    // COMM body of 18 bytes: channels (2), frame count (4), sample size (2) and the 10-byte rate;
    // only the sample size varies between cases.
    comm.tag ("COMM").be32 (18).be16 ((juce::uint32) channels).be32 ((juce::uint32) realFrames).be16 ((juce::uint32) bits);
    const juce::uint8 rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended 48000
    comm.raw (rate48k, 10);
    ssnd.tag ("SSND").be32 ((juce::uint32) samples.getSize() + 8).be32 (0).be32 (0).raw (samples);
    // 4 for "AIFF", 26 for the COMM chunk with its header, 16 for the SSND header with its offset
    // and block size, then the sample bytes.
    const auto body = 4 + 26 + 16 + samples.getSize();
    Bytes b;
    b.tag ("FORM").be32 ((juce::uint32) body).tag ("AIFF");
    // The chunk order is the only thing soundFirst changes; the bytes of each chunk are the same
    // either way.
    return (soundFirst ? b.raw (ssnd.data()).raw (comm.data()) : b.raw (comm.data()).raw (ssnd.data())).writeTo (f);
}

// A WAV file of a format the framework has no decoder for, laid out as sox writes it. With
// extensible set, the format code is in the extensible header's sub-format.
bool writeWavOfFormat (const juce::File& f, juce::uint32 formatCode, juce::uint32 bits, bool extensible = false)
{
    // Rounds the bit count up to whole bytes: 12 bits gives 2, 64 gives 8, 8 gives 1. The samples
    // are all zero.
    const juce::uint32 bytesPerSample = (bits + 7) / 8;
    const juce::MemoryBlock samples ((size_t) realFrames * bytesPerSample, true);
    // 18 is the plain format body with an extra-size field of 0; 40 adds the 22 extended bytes.
    const juce::uint32 formatSize = extensible ? 40 : 18;
    Bytes b;
    // RIFF size sums "WAVE", the format chunk header and body, the 12-byte fact chunk, the data
    // header and the samples: 64-bit plain gives 4 + 8 + 18 + 12 + 8 + 384000 = 384050.
    b.tag ("RIFF").u32 (4 + 8 + formatSize + 12 + 8 + (juce::uint32) samples.getSize()).tag ("WAVE");
    // Mono, so byte rate is rate * bytesPerSample and block align is bytesPerSample; an extensible
    // file puts 0xfffe in the tag and moves the real code below.
    b.tag ("fmt ").u32 (formatSize).u16 (extensible ? 0xfffe : formatCode).u16 (1).u32 ((juce::uint32) rate)
        .u32 ((juce::uint32) rate * bytesPerSample).u16 (bytesPerSample).u16 (bits);
    if (extensible)
    {
        const juce::uint8 guidTail[14] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        // Extra size 22, valid bits, channel mask 4, then the format code as the first two bytes
        // of the sub-format GUID followed by its fixed 14-byte tail.
        b.u16 (22).u16 (bits).u32 (4).u16 (formatCode).raw (guidTail, 14);
    }
    else
    {
        b.u16 (0);
    }
    // Non-PCM files carry their frame count in a fact chunk, here realFrames.
    b.tag ("fact").u32 (4).u32 ((juce::uint32) realFrames);
    return b.tag ("data").u32 ((juce::uint32) samples.getSize()).raw (samples).writeTo (f);
}

// Wave64 as sox writes it: chunks named by GUID, with 64-bit sizes that count their own header.
bool writeWave64 (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    const juce::uint8 riffTail[12] = { 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    const juce::uint8 tail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    Bytes b;
    // Each chunk id is 16 bytes: the four-letter tag and a 12-byte tail. The riff size counts its
    // own 40 bytes of id, size and wave id, the 40-byte format chunk, the 24-byte data header and
    // the samples.
    b.tag ("riff").raw (riffTail, 12).u64 (40 + 40 + 24 + samples.getSize()).tag ("wave").raw (tail, 12);
    // Format size 24 + 16 counts the id and size field as well as the 16-byte body: stereo,
    // 16-bit, block align 4.
    b.tag ("fmt ").raw (tail, 12).u64 (24 + 16).u16 (1).u16 (2).u32 ((juce::uint32) rate).u32 ((juce::uint32) rate * 4).u16 (4).u16 (16);
    return b.tag ("data").raw (tail, 12).u64 (24 + samples.getSize()).raw (samples).writeTo (f);
}

// Sizes some writers leave unset or wrong, and chunks in an unusual order.
bool writeRiffSizeZero (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    Bytes b;
    // A RIFF size of 0 while every chunk inside is correct; the case expects the whole second to
    // play.
    b.tag ("RIFF").u32 (0).tag ("WAVE");
    return pcmFormat (b, 2).tag ("data").u32 (samples.getSize()).raw (samples).writeTo (f);
}

bool writeDataBeforeFormat (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    Bytes b;
    // 4 for "WAVE", 8 for the data header, the samples, then 24 for the format chunk that follows
    // them, so the reader has to look past the audio to learn its format.
    b.tag ("RIFF").u32 (4 + 8 + (juce::uint32) samples.getSize() + 24).tag ("WAVE");
    b.tag ("data").u32 (samples.getSize()).raw (samples);
    return pcmFormat (b, 2).writeTo (f);
}

// What a recorder that never came back to its header leaves: sizes of 0, and a last frame cut short.
bool writeDataSizeZero (const juce::File& f)
{
    Bytes b;
    b.tag ("RIFF").u32 (0).tag ("WAVE");
    // Both sizes are 0 and a full second of stereo follows anyway.
    pcmFormat (b, 2).tag ("data").u32 (0).raw (pcmSamples (2));
    const juce::uint8 partialFrame[3] = { 1, 2, 3 };
    // Three stray bytes, less than one 4-byte stereo frame; the case expects exactly realFrames,
    // so the partial frame is dropped.
    return b.raw (partialFrame, 3).writeTo (f);
}

// The broadcast form of RF64: the same layout under another name.
bool writeBw64 (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    Bytes b;
    b.tag ("BW64").u32 (0xffffffffu).tag ("WAVE");
    // The ds64 RIFF size is 4 + 36 (ds64) + 24 (format) + 8 (data header) + samples, followed by
    // the real data size and realFrames; the 32-bit fields hold 0xffffffff.
    b.tag ("ds64").u32 (28).u64 (4 + 36 + 24 + 8 + samples.getSize()).u64 (samples.getSize()).u64 (realFrames).u32 (0);
    return pcmFormat (b, 2).tag ("data").u32 (0xffffffffu).raw (samples).writeTo (f);
}

bool writeBigEndianWav (const juce::File& f)
{
    Bytes b;
    b.tag ("RIFX").be32 (36 + 4096).tag ("WAVE");
    // Every field is big-endian, as the RIFX form has it; the expected refusal names that layout.
    b.tag ("fmt ").be32 (16).be16 (1).be16 (2).be32 ((juce::uint32) rate).be32 ((juce::uint32) rate * 4).be16 (4).be16 (16);
    return b.tag ("data").be32 (4096).raw (juce::MemoryBlock (4096, true)).writeTo (f);
}

// A metadata chunk that claims 2 GB before the format chunk, as sparse files: the claimed bytes
// are a hole that takes no room on disk, and the audio follows where the claim ends.
constexpr juce::uint32 hugeChunk = 0x7ffffff8u;

// Deleting first keeps old contents out of the gap. The range between head and tailAt is never
// written, so it reads back as zeros and, where sparse files are supported, takes no disk space.
// Any failed step ends the chain and returns false.
bool writeSparse (const juce::File& f, const Bytes& head, juce::int64 tailAt, const Bytes& tail)
{
    f.deleteFile();
    juce::FileOutputStream out (f);
    return out.openedOk() && out.write (head.data().getData(), head.data().getSize()) && out.setPosition (tailAt)
           && out.write (tail.data().getData(), tail.data().getSize());
}

bool writeHugeListBeforeFormat (const juce::File& f, bool rf64)
{
    const auto samples = pcmSamples (2);
    Bytes head, tail;
    if (rf64)
        head.tag ("RF64").u32 (0xffffffffu).tag ("WAVE").tag ("ds64").u32 (28).u64 (0).u64 (samples.getSize()).u64 (0).u32 (0);
    else
        head.tag ("RIFF").u32 (0xfffffff0u).tag ("WAVE");
    // Where the LIST chunk starts: 12 bytes for a RIFF head, 48 for the RF64 head with its ds64.
    const auto listAt = (juce::int64) head.data().getSize();
    // ICMT claims hugeChunk - 12, so "INFO" (4) plus its own header (8) plus that fill the list's
    // claimed hugeChunk exactly.
    head.tag ("LIST").u32 (hugeChunk).tag ("INFO").tag ("ICMT").u32 (hugeChunk - 12).tag ("big ");
    pcmFormat (tail, 2).tag ("data").u32 (rf64 ? 0xffffffffu : (juce::uint32) samples.getSize()).raw (samples);
    // The tail starts right where the list's claim ends: for the RIFF head, 12 + 8 + 0x7ffffff8 =
    // 0x8000000c.
    return writeSparse (f, head, listAt + 8 + hugeChunk, tail);
}

bool writeHugeInstrumentChunk (const juce::File& f)
{
    const auto samples = pcmSamples (2);
    Bytes head, tail;
    // The INST chunk claims hugeChunk bytes; the tail is placed at 12 + 8 + hugeChunk, just past
    // that claim.
    head.tag ("FORM").be32 (0xfffffff0u).tag ("AIFF").tag ("INST").be32 (hugeChunk).tag ("big ");
    tail.tag ("COMM").be32 (18).be16 (2).be32 ((juce::uint32) realFrames).be16 (16);
    const juce::uint8 rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    tail.raw (rate48k, 10);
    // AIFF's samples are big-endian: the sine's bytes swapped.
    juce::MemoryBlock swapped (samples);
    // Swapping each 16-bit sample in place turns the little-endian bytes from pcmSamples into the
    // order AIFF expects.
    auto* s = static_cast<juce::uint16*> (swapped.getData());
    for (size_t i = 0; i < swapped.getSize() / 2; ++i)
        s[i] = juce::ByteOrder::swap (s[i]);
    tail.tag ("SSND").be32 ((juce::uint32) swapped.getSize() + 8).be32 (0).be32 (0).raw (swapped);
    return writeSparse (f, head, 12 + 8 + hugeChunk, tail);
}

// A FIFO with owner-only access. Opening a FIFO for reading can block until a writer appears,
// which the watchdog bounds.
bool makePipe (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }

struct DamagedFile
{
    // Also the file's name in the temporary folder, and the name the expected messages quote.
    const char* name;
    // Builds the file at the given path; a false return fails the case before anything opens it.
    std::function<bool (const juce::File&)> make;
    juce::String playerError;   // empty: the file plays, realFrames long
    juce::String exportMessage; // empty: the export succeeds with exportFrames
    // The length a successful export must have, and the bound on how many samples the processor
    // may see.
    int exportFrames = realFrames;
};

std::vector<DamagedFile> damagedFiles()
{
    // The shared tail of the message for files no reader accepts.
    const juce::String damaged = " could not be read: it is damaged or not an audio file.";
    // Every sample layout the readers cannot decode exactly, so neither a hang, a crash nor silence.
    const auto unsupported = [] (const char* name, const char* what) {
        // Fills in both expected messages from the name and the layout text, leaving make empty
        // for aiff and wav to set.
        return DamagedFile { name, {}, "\"" + juce::String (name) + "\" uses a sample format that is not supported (" + what + ").",
                             "Could not export " + juce::String (name) + ": its sample format is not supported (" + what + ")." };
    };
    auto aiff = [&] (const char* name, const char* what, int channels, int bits, bool soundFirst) {
        auto c = unsupported (name, what);
        // Captures by value because the returned maker outlives this lambda's arguments.
        c.make = [=] (const juce::File& f) { return writeAiff (f, channels, bits, soundFirst); };
        return c;
    };
    auto wav = [&] (const char* name, const char* what, juce::uint32 code, juce::uint32 bits, bool extensible) {
        auto c = unsupported (name, what);
        c.make = [=] (const juce::File& f) { return writeWavOfFormat (f, code, bits, extensible); };
        return c;
    };
    // Every case with empty strings must play and export one second of audio, since each of those
    // builders writes realFrames; header-only is the one refused by the player but exported, with
    // 0 frames.
    return {
        aiff ("stereo-32767-bit.aiff", "32767-bit", 2, 32767, false),
        aiff ("4-bit-sound-first.aiff", "4-bit", 1, 4, true),
        aiff ("0-bit-sound-first.aiff", "a sample size of 0 bits", 1, 0, true),
        { "16-bit-sound-first.aiff", [] (const juce::File& f) { return writeAiff (f, 1, 16, true); }, {}, {} },
        aiff ("4-bit.aiff", "4-bit", 1, 4, false),
        aiff ("12-bit.aiff", "12-bit", 1, 12, false),
        aiff ("minus-1-bit.aiff", "a sample size of -1 bits", 1, 0xffff, false),
        wav ("64-bit-float.wav", "64-bit float", 3, 64, false),
        wav ("64-bit-float-extensible.wav", "64-bit float", 3, 64, true),
        wav ("u-law.wav", "u-law", 7, 8, false),
        wav ("a-law.wav", "A-law", 6, 8, false),
        wav ("12-bit.wav", "12-bit", 1, 12, false),
        { "folder.wav", [] (const juce::File& f) { return f.createDirectory().wasOk(); },
          "\"folder.wav\" is a folder, not an audio file.", "Could not export folder.wav: it is a folder, not an audio file." },
        { "header-only.wav", writeHeaderOnly, "\"header-only.wav\" holds no audio.", {}, 0 },
        { "hidden-by-info.wav", [] (const juce::File& f) { return writeHiddenData (f, "INFO"); },
          "\"hidden-by-info.wav\"" + damaged, "Could not read hidden-by-info.wav" },
        { "hidden-by-labels.wav", [] (const juce::File& f) { return writeHiddenData (f, "adtl"); },
          "\"hidden-by-labels.wav\"" + damaged, "Could not read hidden-by-labels.wav" },
        { "damaged-tail.wav", writeDamagedTail, {}, {} },
        { "32768-channels.wav", [] (const juce::File& f) { return writeManyChannels (f, 32768); },
          "\"32768-channels.wav\" has 32768 channels; files with up to 64 can be played.",
          "Could not export 32768-channels.wav: it has 32768 channels; files with up to 64 can be exported." },
        { "65535-channels.wav", [] (const juce::File& f) { return writeManyChannels (f, 65535); },
          "\"65535-channels.wav\" has 65535 channels; files with up to 64 can be played.",
          "Could not export 65535-channels.wav: it has 65535 channels; files with up to 64 can be exported." },
        { "pipe.wav", makePipe, "\"pipe.wav\" is a pipe or a device, not a file.",
          "Could not read pipe.wav" },
        { "interrupted.wav", writeClaimingFourGigabytes, {}, {} },
        { "rf64-claims-2^62.wav", writeRf64ClaimingAnAge, {}, {} },
        { "float-with-bad-samples.wav", writeFloatWithBadSamples, {}, {} },
        { "wave64.wav", writeWave64, {}, {} },
        { "riff-size-0.wav", writeRiffSizeZero, {}, {} },
        { "bw64.wav", writeBw64, {}, {} },
        { "data-before-format.wav", writeDataBeforeFormat, {}, {} },
        { "data-size-0.wav", writeDataSizeZero, {}, {} },
        { "list-of-2-GB.wav", [] (const juce::File& f) { return writeHugeListBeforeFormat (f, false); }, {}, {} },
        { "rf64-list-of-2-GB.wav", [] (const juce::File& f) { return writeHugeListBeforeFormat (f, true); }, {}, {} },
        { "instrument-of-2-GB.aiff", writeHugeInstrumentChunk, {}, {} },
        { "big-endian.wav", writeBigEndianWav, "\"big-endian.wav\" uses a sample format that is not supported (big-endian RIFX).",
          "Could not export big-endian.wav: its sample format is not supported (big-endian RIFX)." },
        { "garbage.mp3", writeGarbage, "\"garbage.mp3\"" + damaged,
          "Could not read garbage.mp3" },
    };
}

// Passes the audio through and counts it; stands in for the sound so each render is quick.
class CountingProcessor : public test::StubProcessor
{
public:
    CountingProcessor()
        : test::StubProcessor ("Counting")
    {
    }

    // Leaves the buffer untouched, so an export holds the input's audio, and adds the block's
    // length to the count the tests check.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { processed += buffer.getNumSamples(); }
    using juce::AudioProcessor::processBlock;

    // Read through load() both by the runaway check during the render and by the assertions after
    // it.
    std::atomic<juce::int64> processed { 0 };
};

// Plays half a second of the loaded file through the device side, so its reader thread runs.
float playHalfASecond (FilePlayer& player)
{
    // Plays 24000 samples in 47 blocks of 512; the 1 ms sleep after each gives the reader thread
    // time to refill.
    player.play();
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;
    for (int done = 0; done < (int) rate / 2; done += 512)
    {
        player.getNextAudioBlock (buffer, 2, 512);
        peak = std::max (peak, buffer.getMagnitude (0, 512));
        juce::Thread::sleep (1);
    }
    // The largest magnitude of any block, across both channels.
    return peak;
}
} // namespace

// For each case, opening, playing and exporting run in that order, each under its own watchdog,
// and the file is deleted before the next case.
TEST (DamagedAudioFiles, PlayerAndExportRefuseOrUseOnlyTheRealAudio)
{
    const auto folder = test::makeTemporaryFolder ("damaged");
    const auto good = folder.getChildFile ("good.wav");
    // Loaded before each damaged file so a refused load can be shown to leave it current.
    ASSERT_TRUE (test::writeWavFile (good, { test::makeSine (220.0, rate, 4800) }, rate));
    juce::AudioFormatManager formats;
    Mp3AudioFormat::registerReadableFormats (formats);

    for (const auto& c : damagedFiles())
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        // A false return ends the test, for example where a FIFO cannot be created.
        ASSERT_TRUE (c.make (file));

        {
            // The waveform opens its files the same way, so it refuses what the player refuses.
            const test::Watchdog watchdog (std::string ("opening ") + c.name, caseTimeoutMs);
            const auto opened = AudioFileOpener::open (formats, file);
            // A reader must exist for every file the player accepts and for a header-only file,
            // which the player refuses as holding no audio but which still opens as zero frames.
            EXPECT_EQ (opened.reader != nullptr, c.playerError.isEmpty() || c.playerError.endsWith (" holds no audio."));
        }

        {
            const test::Watchdog watchdog (std::string ("playing ") + c.name, caseTimeoutMs);
            FilePlayer player;
            player.prepareToPlay (rate, 512);
            ASSERT_TRUE (player.loadFile (good));
            juce::String error;
            const bool loaded = player.loadFile (file, &error);
            EXPECT_EQ (error, c.playerError);
            EXPECT_EQ (loaded, c.playerError.isEmpty());
            if (loaded)
            {
                // realFrames / rate is 1.0 s, whatever length the header claimed.
                EXPECT_DOUBLE_EQ (player.getLengthSeconds(), realFrames / rate);
                // A peak above 0.4 shows real audio was decoded and played, not silence.
                EXPECT_GT (playHalfASecond (player), 0.4f);
            }
            else
            {
                EXPECT_EQ (player.getCurrentFile(), good);
            }
        }

        {
            const test::Watchdog watchdog (std::string ("exporting ") + c.name, caseTimeoutMs);
            const auto output = folder.getChildFile ("out.wav");
            // Deleted first so the existence check below reflects this render alone.
            output.deleteFile();
            CountingProcessor processor;
            juce::String message;
            // A render that runs far past the real audio is stopped rather than left to fill the disk.
            const auto runaway = [&processor] { return processor.processed.load() > 10 * realFrames; };
            const bool ok = OfflineRenderer::renderFileThroughProcessor ({ file, output, {} }, processor, formats, nullptr,
                                                                        runaway, message);
            EXPECT_EQ (message, c.exportMessage.isEmpty() ? juce::String ("Exported out.wav") : c.exportMessage)
                << processor.processed.load() << " samples processed";
            EXPECT_EQ (ok, c.exportMessage.isEmpty());
            if (ok)
            {
                EXPECT_EQ (test::readAudioFile (output).length(), c.exportFrames);
                // 6 bytes per frame for 24-bit stereo plus 200 for the header: 288200 bytes at
                // most for one second.
                EXPECT_LE (output.getSize(), 200 + c.exportFrames * 6) << "bytes written"; // a header and 24-bit stereo
            }
            else
            {
                EXPECT_FALSE (output.exists());
            }
            // At most one 512-sample block past the expected length; a header-only file may
            // therefore see 512.
            EXPECT_LE (processor.processed.load(), c.exportFrames + 512) << "processed past the real audio";
            // Neither outcome may leave a partial temporary file in the folder.
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part.wav").size(), 0);
        }
        file.deleteFile();
    }
}

// Healthy files are read exactly as the framework's own reader decodes them, by both.
TEST (DamagedAudioFiles, GoodFilesPlayAndExportAsTheyDecode)
{
    const auto folder = test::makeTemporaryFolder ("good-files");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    constexpr double fileRate = 44100.0;
    // Three seconds at 44.1 kHz: 132300 frames, with different noise seeds per channel so a
    // swapped channel would show.
    const int length = 3 * (int) fileRate;
    test::Channels noise { test::makeNoise (length, 0.4f, 5), test::makeNoise (length, 0.4f, 6) };

    struct Good
    {
        const char* name;
        int bits;
    };
    for (const auto& g : { Good { "take.wav", 24 }, Good { "take16.wav", 16 }, Good { "take8.wav", 8 }, Good { "take32.wav", 32 },
                           Good { "take.flac", 24 }, Good { "take.ogg", 16 }, Good { "take.aiff", 24 }, Good { "take8.aiff", 8 } })
    {
        SCOPED_TRACE (g.name);
        const auto file = folder.getChildFile (g.name);
        {
            // The stream is released to the writer only after it was created, so a failed
            // createWriterFor still frees the stream; leaving the block destroys the writer and
            // finishes the file before it is read back.
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            ASSERT_NE (format, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), fileRate, 2, g.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            const float* channels[] = { noise[0].data(), noise[1].data() };
            ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, length));
        }
        const auto decoded = test::readAudioFile (file);
        ASSERT_GT (decoded.length(), 0);

        // Every sample, through the reader that the player, the waveform and the export share.
        {
            auto opened = AudioFileOpener::open (formats, file);
            ASSERT_NE (opened.reader, nullptr);
            ASSERT_EQ (opened.reader->lengthInSamples, decoded.length());
            juce::AudioBuffer<float> whole (2, decoded.length());
            // The whole file in one read, compared with the reference decode for an exact match.
            ASSERT_TRUE (opened.reader->read (&whole, 0, decoded.length(), 0, true, true));
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (test::maxDifference ({ whole.getReadPointer (c), whole.getReadPointer (c) + decoded.length() },
                                                decoded.channels[(size_t) c]), 0.0) << c;
        }

        FilePlayer player;
        player.prepareToPlay (fileRate, 512);
        ASSERT_TRUE (player.loadFile (file));
        EXPECT_DOUBLE_EQ (player.getLengthSeconds(), decoded.length() / fileRate);
        player.play();
        test::Channels played (2);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int done = 0; done < 8192; done += 512) // what the read-ahead holds from the load, so nothing waits on the disk
        {
            player.getNextAudioBlock (buffer, 2, 512);
            for (int c = 0; c < 2; ++c)
                played[(size_t) c].insert (played[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
        }
        for (int c = 0; c < 2; ++c)
        {
            // Only the first 8192 samples of each channel were played, so only those are compared.
            const std::vector<float> expected (decoded.channels[(size_t) c].begin(),
                                               decoded.channels[(size_t) c].begin() + (std::ptrdiff_t) played[(size_t) c].size());
            EXPECT_EQ (test::maxDifference (played[(size_t) c], expected), 0.0) << c;
        }

        const auto output = folder.getChildFile ("out.wav");
        CountingProcessor processor;
        juce::String message;
        ASSERT_TRUE (OfflineRenderer::renderFileThroughProcessor ({ file, output, {} }, processor, formats, nullptr, {}, message))
            << message;
        const auto exported = test::readAudioFile (output);
        ASSERT_EQ (exported.length(), decoded.length());
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (test::maxDifference (exported.channels[(size_t) c], decoded.channels[(size_t) c]), 1.5 / 8388608.0) << c;
    }
}

// Opening reads the headers through a buffer, in a few reads that a slow disk makes the
// caller wait for, and loads no metadata chunk, whatever size it claims.
TEST (AudioFileReads, OpeningMakesFewReadsAndLoadsNoMetadata)
{
    const auto folder = test::makeTemporaryFolder ("few-reads");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int length = 3 * (int) rate;
    const test::Channels noise { test::makeNoise (length, 0.4f, 7), test::makeNoise (length, 0.4f, 8) };

    struct Case
    {
        const char* name;
        int maxReads;
        juce::int64 frames;
        std::function<bool (const juce::File&)> make;
    };
    // Writes three seconds of 16-bit stereo noise in the format the extension names, returning
    // false when no writer is made.
    const auto written = [&] (const juce::File& f) {
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        auto* format = formats.findFormatForFileExtension (f.getFileExtension());
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        const float* channels[] = { noise[0].data(), noise[1].data() };
        return writer->writeFromFloatArrays (channels, 2, length);
    };
    // Each case allows a fixed number of system reads: 2 for WAV, AIFF and FLAC, 4 for Ogg, 3 for
    // the files with a 2 GB chunk, whose expected length is realFrames.
    const std::vector<Case> cases {
        { "take.wav", 2, length, written },
        { "take.aiff", 2, length, written },
        { "take.flac", 2, length, written },
        { "take.ogg", 4, length, written },
        { "list-of-2-GB.wav", 3, realFrames, [] (const juce::File& f) { return writeHugeListBeforeFormat (f, false); } },
        { "instrument-of-2-GB.aiff", 3, realFrames, writeHugeInstrumentChunk },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (c.make (file));
        const test::Watchdog watchdog (std::string ("opening ") + c.name, caseTimeoutMs);
        std::int64_t reads = 0;
        std::size_t largest = 0;
        // Declared outside the block so the reader outlives the counters, which count only what
        // open itself does.
        AudioFileOpener::Result opened;
        {
            const test::SystemCallCounter calls;
            const test::AllocationCounter allocations;
            opened = AudioFileOpener::open (formats, file);
            reads = calls.reads();
            largest = allocations.largest();
        }
        ASSERT_NE (opened.reader, nullptr);
        EXPECT_EQ (opened.reader->lengthInSamples, c.frames);
        EXPECT_LE (reads, c.maxReads);
        // Loading the 2 GB metadata chunk would need an allocation far above 1 MiB; opening must
        // stay under it.
        EXPECT_LT (largest, (std::size_t) 1 << 20) << "bytes in one allocation";
        // Releases the reader before the file is deleted.
        opened = {};
        file.deleteFile();
    }
}

} // namespace kestralum

