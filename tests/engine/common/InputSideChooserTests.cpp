#include "engine/common/InputSideChooser.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestralum
{

// What the sides of a stereo input are heard with, run in blocks of 32 as the voice chain does.
// A pause on the sounding side, with only a noise floor on the other, changes nothing; a side
// that sounds, however much quieter, is heard as it is.
TEST (InputSideChooser, APauseKeepsTheChoiceAndAQuietSideIsStillHeard)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000, block = 32;
    const auto tone = test::makeSine (220.0, rate, length, 0.14f);
    const auto floorNoise = test::makeNoise (length, 1.0e-6f, 7);

    struct Case
    {
        const char* name;
        float rightGain; // of the tone on the right; the noise floor is always there
        bool pause; // the tone stops for a second half-way
        float rightShare; // of the left side in what the right side is heard with, throughout
    };
    const Case cases[] = {
        { "hard left", 0.0f, false, 1.0f },
        { "hard left with a one-second pause", 0.0f, true, 1.0f },
        { "right 30 dB below left", std::pow (10.0f, -30.0f / 20.0f), false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputSideChooser chooser;
        chooser.prepare (rate);
        std::vector<float> left (block), right (block), heardLeft (block), heardRight (block);
        for (int start = 0; start < length; start += block)
        {
            const bool paused = c.pause && start >= length / 4 && start < length / 4 + 48000;
            for (int k = 0; k < block; ++k)
            {
                const float x = paused ? 0.0f : tone[(size_t) (start + k)];
                left[(size_t) k] = x;
                right[(size_t) k] = c.rightGain * x + floorNoise[(size_t) (start + k)];
            }
            chooser.follow (left.data(), right.data(), block);
            chooser.feed (left.data(), right.data(), heardLeft.data(), heardRight.data(), block);
            ASSERT_EQ (chooser.shareOfOther (0), 0.0f) << "at sample " << start;
            ASSERT_EQ (chooser.shareOfOther (1), c.rightShare) << "at sample " << start;
            for (int k = 0; k < block; ++k)
            {
                ASSERT_EQ (heardLeft[(size_t) k], left[(size_t) k]);
                ASSERT_EQ (heardRight[(size_t) k], c.rightShare > 0.0f ? left[(size_t) k] : right[(size_t) k]);
            }
        }
    }
}

// A quiet side near the threshold (bleed, a far second microphone) keeps one choice while its
// level wobbles around it: at most the one change that first sets it, never a flip back.
TEST (InputSideChooser, AQuietSideWobblingAroundTheThresholdKeepsOneChoice)
{
    constexpr double rate = 48000.0;
    constexpr int length = 20 * 48000, block = 32;
    const auto tone = test::makeSine (220.0, rate, length, 0.14f);
    struct Case
    {
        const char* name;
        double wobbleHz;
        double centreShare, wobbleShare; // the right side's gain: centre +- wobble
    };
    const Case cases[] = {
        { "1 % +- 0.1 %, 0.5 Hz", 0.5, 0.01, 0.001 },
        { "1 % +- 0.1 %, 3 Hz", 3.0, 0.01, 0.001 },
        { "1 % +- 0.3 %, 3 Hz", 3.0, 0.01, 0.003 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputSideChooser chooser;
        chooser.prepare (rate);
        std::vector<float> left (block), right (block), heardLeft (block), heardRight (block);
        int changes = 0;
        float settled = -1.0f;
        for (int start = 0; start < length; start += block)
        {
            for (int k = 0; k < block; ++k)
            {
                const double t = (start + k) / rate;
                const auto gain = (float) (c.centreShare + c.wobbleShare * std::sin (2.0 * M_PI * c.wobbleHz * t));
                left[(size_t) k] = tone[(size_t) (start + k)];
                right[(size_t) k] = gain * tone[(size_t) (start + k)];
            }
            chooser.follow (left.data(), right.data(), block);
            chooser.feed (left.data(), right.data(), heardLeft.data(), heardRight.data(), block);
            const float share = chooser.shareOfOther (1);
            if ((share == 0.0f || share == 1.0f) && share != settled)
            {
                changes += settled >= 0.0f ? 1 : 0;
                settled = share;
            }
        }
        EXPECT_LE (changes, 1);
    }
}

} // namespace kestralum
