/*
 * Checks the level meter against a DisplayState it reads, once as an input meter (parameter 0) and
 * once as an output meter (parameter 1). Each test writes peaks into the state and calls tick() so
 * the meter takes them. It then reads back the level, peak hold, readout text or clip latch, or
 * paints the meter and compares pixels with a painting of the empty meter.
 */
#include "engine/DisplayState.h"
#include "tests/support/ComponentProbe.h"
#include "ui/LevelMeter.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestralum
{
namespace
{

using test::coloursNear;

class LevelMeterTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Skin 0 fixes the Palette colours that the pixel checks compare against; the output meter
        // is 22 px wider than the input one.
        applySkin (0);
        meter.setSize (kind == 0 ? 36 : 58, 114);
    }

    void publish (float left, float right)
    {
        // Peaks are linear, with 1.0 as full scale; the array written depends on the meter kind,
        // so one test body drives either meter.
        auto* peaks = kind == 0 ? state.inputPeak : state.outputPeak;
        peaks[0] = left;
        peaks[1] = right;
    }

    // First row below the 0 dB line where the bar column differs from the empty meter.
    int barTop (const juce::Image& image, const juce::Image& empty, int channel) const
    {
        // The output meter's bars start 22 px further right, and channel 1's column lies 19 px
        // right of channel 0's.
        const int x = (kind == 0 ? 0 : 22) + 8 + channel * 19;

        for (int y = 27; y < 98; ++y)
            if (! coloursNear (image.getPixelAt (x, y), empty.getPixelAt (x, y), 10))
                return y;

        // 98 is the bottom of the bar area, returned when nothing in the column changed.
        return 98;
    }

    // Declared before kind and meter; members are initialised in declaration order and meter's
    // constructor needs both.
    DisplayState state;
    const int kind = GetParam();
    LevelMeter meter { state, kind };
};

TEST_P (LevelMeterTest, ShowsAPublishedPeakAsBarsAndReadout)
{
    EXPECT_EQ (meter.getReadoutText(), "--");
    const auto empty = test::paintComponent (meter);

    publish (0.5f, 0.25f);
    meter.tick();

    // The readout follows the larger channel: 20 log10 (0.5) is about -6.02 dB, shown as "-6.0".
    EXPECT_EQ (meter.getReadoutText(), "-6.0");
    EXPECT_FLOAT_EQ (meter.getLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getLevel (1), 0.25f);

    // Bars span -60..+3 dB over the 75 px between y 23 and 98.
    const auto image = test::paintComponent (meter);
    // Example: 0.5 is -6.02 dB, so 98 - 75 × 53.98 / 63 ≈ 33.7; 0.25 is -12.04 dB, giving about
    // 40.9.
    const auto expectedTop = [] (float linear)
    { return 98.0f - 75.0f * (20.0f * std::log10 (linear) + 60.0f) / 63.0f; };
    EXPECT_NEAR (barTop (image, empty, 0), expectedTop (0.5f), 1.5f);
    EXPECT_NEAR (barTop (image, empty, 1), expectedTop (0.25f), 1.5f);

    // Silence: the bars fall by 0.86 per tick while the readout keeps the highest peak.
    publish (0.0f, 0.0f);
    meter.tick();
    // One silent tick: 0.5 × 0.86 = 0.43.
    EXPECT_FLOAT_EQ (meter.getLevel (0), 0.5f * 0.86f);
    EXPECT_EQ (meter.getReadoutText(), "-6.0");
}

TEST_P (LevelMeterTest, ReadoutRoundsToOneDecimalAndNeverShowsMinusZero)
{
    // 0.9944 is about -0.049 dB, which rounds to -0.0 and shows "0.0"; 0.9942 is about -0.050 dB
    // and shows "-0.1"; 1.2 is +1.58 dB, "1.6"; 0.000005 is about -106 dB and shows "--".
    const std::pair<float, const char*> cases[] {
        { 1.0f, "0.0" },   { 0.99999f, "0.0" }, { 0.9944f, "0.0" }, { 0.9942f, "-0.1" },
        { 1.0001f, "0.0" }, { 1.2f, "1.6" },    { 0.001f, "-60.0" }, { 0.000005f, "--" },
    };

    for (const auto& [peak, expected] : cases)
    {
        // A click clears the meter's highest peak, so each case is read alone rather than against
        // the loudest earlier case.
        meter.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                           0.0f, 0.0f, 0.0f, &meter, &meter, juce::Time(), {}, juce::Time(), 1, false));
        publish (peak, 0.0f);
        meter.tick();
        EXPECT_EQ (meter.getReadoutText(), expected) << peak;
    }
}

TEST_P (LevelMeterTest, PeakHoldStays45TicksThenFalls)
{
    // The hold takes 0.8 at this tick, stays for 45 silent ticks and from the 46th falls by 0.93
    // per tick: 0.8 × 0.93 = 0.744.
    publish (0.8f, 0.8f);
    meter.tick();
    publish (0.0f, 0.0f);

    for (int t = 0; t < 45; ++t)
        meter.tick();

    EXPECT_FLOAT_EQ (meter.getPeakHold (0), 0.8f);
    meter.tick();
    EXPECT_FLOAT_EQ (meter.getPeakHold (0), 0.8f * 0.93f);

    // A peak equal to the held value reloads the hold.
    const float held = meter.getPeakHold (1);
    // held is channel 1's hold after the same 46 ticks; feeding exactly that value restarts the
    // 45-tick wait.
    publish (0.0f, held);
    meter.tick();
    publish (0.0f, 0.0f);

    for (int t = 0; t < 45; ++t)
        meter.tick();

    EXPECT_FLOAT_EQ (meter.getPeakHold (1), held);
}

TEST_P (LevelMeterTest, ClipLatchHoldsUntilClickedAndClickClearsTheEngineFlag)
{
    // The input meter latches from its own peaks, the output meter from the engine's clipped flag.
    if (kind == 0)
        publish (1.0f, 0.1f); // exactly full scale latches the input LED
    else
        state.clipped = true;

    meter.tick();
    ASSERT_TRUE (meter.isClipLatched());
    // 18 px into the meter's own area at y 16 lies the clip LED.
    EXPECT_TRUE (coloursNear (test::paintComponent (meter).getPixelAt ((kind == 0 ? 0 : 22) + 18, 16), Palette::danger, 8));

    // The latch outlives the signal.
    publish (0.0f, 0.0f);

    for (int t = 0; t < 100; ++t)
        meter.tick();

    EXPECT_TRUE (meter.isClipLatched());

    test::clickOn (meter);

    EXPECT_FALSE (meter.isClipLatched());
    EXPECT_FALSE (state.clipped.load());
    EXPECT_EQ (meter.getMaxPeak(), 0.0f);
    EXPECT_EQ (meter.getPeakHold (0), 0.0f);
    EXPECT_EQ (meter.getReadoutText(), "--");
    EXPECT_FALSE (coloursNear (test::paintComponent (meter).getPixelAt ((kind == 0 ? 0 : 22) + 18, 16), Palette::danger, 8));

    // Nothing clips any more, so this tick does not latch again.
    meter.tick();
    EXPECT_FALSE (meter.isClipLatched());

    // A signal that still clips lights the LED again at the next tick.
    if (kind == 0)
        publish (1.2f, 0.0f);
    else
        state.clipped = true;

    meter.tick();
    EXPECT_TRUE (meter.isClipLatched());
}

// The lambda names the two instances Input and Output in the test output.
INSTANTIATE_TEST_SUITE_P (InputAndOutput, LevelMeterTest, ::testing::Values (0, 1),
                          [] (const auto& testInfo) { return testInfo.param == 0 ? "Input" : "Output"; });

} // namespace
} // namespace kestralum
