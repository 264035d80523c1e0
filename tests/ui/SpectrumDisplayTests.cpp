#include "engine/common/SampleFifo.h"
#include "tests/support/Signals.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/SpectrumDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestralum
{
namespace
{

constexpr double rate = 48000.0;

class SpectrumDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        applySkin (0);
        display.setSize (312, 96);
    }

    // Goes the way the editor feeds it: the audio thread's FIFO, then the scope history.
    static void feed (SampleFifo& fifo, ScopeRing& ring, const std::vector<float>& signal)
    {
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            fifo.push (signal.data() + start, (int) std::min<size_t> (512, signal.size() - start));
            ring.pullFrom (fifo);
        }
    }

    static int loudestBand (const float* bands)
    {
        return (int) (std::max_element (bands, bands + SpectrumDisplay::numBands) - bands);
    }

    // Where the display draws band j, and where a frequency sits on its log axis (plot width 300).
    static float bandX (int band) { return 6.0f + (float) band * 300.0f / 159.0f; }
    static float frequencyX (double hz) { return 6.0f + (float) (std::log (hz / 30.0) / std::log (600.0)) * 300.0f; }

    std::unique_ptr<SampleFifo> inputFifo = std::make_unique<SampleFifo>();
    std::unique_ptr<SampleFifo> outputFifo = std::make_unique<SampleFifo>();
    std::unique_ptr<ScopeRing> inputScope = std::make_unique<ScopeRing>();
    std::unique_ptr<ScopeRing> outputScope = std::make_unique<ScopeRing>();
    SpectrumDisplay display { *inputScope, *outputScope, rate };
};

TEST_F (SpectrumDisplayTest, SinePeakLandsAtItsFrequencyOnTheLogAxis)
{
    for (const double hz : { 300.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0 })
    {
        // Input and output carry different tones, so each line shows its own ring.
        feed (*inputFifo, *inputScope, test::makeSine (hz, rate, 4096, 0.25f));
        feed (*outputFifo, *outputScope, test::makeSine (hz * 1.5, rate, 4096, 0.25f));
        display.tick();

        EXPECT_NEAR (bandX (loudestBand (display.getInputBands())), frequencyX (hz), 4.0f) << hz;
        EXPECT_NEAR (bandX (loudestBand (display.getOutputBands())), frequencyX (hz * 1.5), 4.0f) << hz;
    }
}

TEST_F (SpectrumDisplayTest, LevelIsInDecibelsAndSilenceFallsBy20PercentPerTick)
{
    // On a bin centre a sine of amplitude a reads 20 log10 (2a) dB.
    const double hz = 93.0 * rate / SpectrumDisplay::fftSize;
    feed (*outputFifo, *outputScope, test::makeSine (hz, rate, 4096, 0.25f));
    display.tick();

    const int band = loudestBand (display.getOutputBands());
    EXPECT_NEAR (display.getOutputBands()[band], -6.02f, 0.1f);

    // An octave away the level is far down, and the untouched input stays at the floor.
    EXPECT_LT (display.getOutputBands()[band - 27], -60.0f);
    EXPECT_EQ (*std::max_element (display.getInputBands(), display.getInputBands() + 160), -90.0f);

    const float before = display.getOutputBands()[band];
    feed (*outputFifo, *outputScope, std::vector<float> (4096, 0.0f));
    display.tick();
    EXPECT_NEAR (display.getOutputBands()[band], 0.2f * -90.0f + 0.8f * before, 0.01f);

    // A loud tone shows at once, clipped at 0 dB.
    feed (*outputFifo, *outputScope, test::makeSine (hz, rate, 4096, 0.9f));
    display.tick();
    EXPECT_EQ (display.getOutputBands()[band], 0.0f);
}

TEST_F (SpectrumDisplayTest, TheSampleRateMapsBins)
{
    // The same samples read at twice the rate stand for twice the frequency.
    feed (*outputFifo, *outputScope, test::makeSine (1000.0, rate, 4096, 0.25f));
    display.sampleRate = 2.0 * rate;
    display.tick();

    EXPECT_NEAR (bandX (loudestBand (display.getOutputBands())), frequencyX (2000.0), 4.0f);
}

} // namespace
} // namespace kestralum
