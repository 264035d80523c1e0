#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>

namespace kestralum::test
{

// A format (".stall" files) whose reads can be made to hang, as on a network mount or a disk
// that stops answering. While stall is set every read waits for release; the reads waiting
// and the readers alive are counted, so a test sees when a read hangs and when a reader left
// behind is gone. While stallOpens is set, opening a file waits for release the same way,
// as a header read on such a disk would. Its audio is a quarter of full scale on both
// channels at 48 kHz; a file needs 4 bytes a frame on disk. Formats made with other
// extensions stall and release apart.
class StallingFormat : public juce::AudioFormat
{
public:
    static constexpr double rate = 48000.0;

    StallingFormat (std::atomic<bool>& stallFlag, juce::WaitableEvent& releaseEvent, double secondsLong = 10.0,
                    const char* extension = ".stall")
        : juce::AudioFormat ("Stalling", extension), stall (stallFlag), release (releaseEvent), seconds (secondsLong)
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* input, bool) override
    {
        if (stallOpens.load())
        {
            ++hungOpens;
            release.wait (-1);
            --hungOpens;
        }
        struct Reader : juce::AudioFormatReader
        {
            Reader (juce::InputStream* in, std::atomic<bool>& stallFlag, juce::WaitableEvent& releaseEvent, double seconds)
                : juce::AudioFormatReader (in, "Stalling"), stall (stallFlag), release (releaseEvent)
            {
                sampleRate = rate;
                bitsPerSample = 16;
                numChannels = 2;
                lengthInSamples = (juce::int64) (seconds * rate);
                ++liveReaders;
            }

            ~Reader() override { --liveReaders; }

            bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int numSamples) override
            {
                if (stall.load())
                {
                    ++hungReads;
                    release.wait (-1);
                    --hungReads;
                }
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + numSamples, 0x20000000);
                return true;
            }

            // Not the format: a reader may outlive the format manager that made it.
            std::atomic<bool>& stall;
            juce::WaitableEvent& release;
        };
        return new Reader (input, stall, release, seconds);
    }

    std::atomic<bool>& stall;
    juce::WaitableEvent& release;
    const double seconds;
    static inline std::atomic<int> liveReaders { 0 };
    static inline std::atomic<int> hungReads { 0 };
    static inline std::atomic<bool> stallOpens { false };
    static inline std::atomic<int> hungOpens { 0 };
};

} // namespace kestralum::test
