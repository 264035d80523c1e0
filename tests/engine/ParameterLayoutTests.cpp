/*
 * Checks the plug-in's parameter list as a host sees it, the functions that turn values into
 * display text and back, the skewed ranges, and the mapping from a division index to beats.
 * Several tests build a KestralumAudioProcessor and compare its parameters, position by position,
 * against the test::kExpectedParameters table, so that table and the layout must list the same
 * parameters in the same order. Other tests call the free formatting and parsing functions
 * directly, then confirm the same texts through the processor's own parameters.
 */
#include "engine/KestralumAudioProcessor.h"
#include "engine/ParameterLayout.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestralum
{
namespace
{
juce::RangedAudioParameter& parameterAt (KestralumAudioProcessor& processor, int index)
{
    // Every parameter is read as a RangedAudioParameter, the type that carries the id, range and
    // text conversion the tests compare.
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}
} // namespace

TEST (ParameterLayout, HostSeesEveryParameterInOrderWithNamesDefaultsAndTexts)
{
    KestralumAudioProcessor processor;
    const auto& list = processor.getParameters();
    // The count is asserted first, so the loop below never indexes past the expected table.
    ASSERT_EQ (list.size(), test::kNumExpectedParameters);

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& expected = test::kExpectedParameters[i];
        auto& p = parameterAt (processor, i);
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (p.getParameterID(), expected.id);
        EXPECT_EQ (p.getName (100), expected.name);
        EXPECT_EQ (p.getLabel(), "");
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_EQ (p.getVersionHint(), 1);
        // The default is compared in plain units, with a tolerance scaled to its size: a default
        // of 1000 allows 0.1, while any default of magnitude up to 1 allows 1e-4.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), expected.defaultValue, 1.0e-4 * std::max (1.0, std::abs (expected.defaultValue)));
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, (float) expected.minimum);
        EXPECT_FLOAT_EQ (range.end, (float) expected.maximum);
        EXPECT_NEAR (range.interval, expected.step, 1.0e-6);
        // getText receives the normalised default, so this checks the formatter the parameter
        // actually uses, not only the stored number.
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), expected.defaultText);
    }
    // The host's bypass must be the very parameter object stored under the "bypass" id.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

struct TextCase
{
    juce::String (*format) (float);
    float value;
    const char* text;
};

TEST (ParameterLayout, ValueTexts)
{
    // Each case pairs a formatter with a plain value and its exact text. The rounding rules show
    // here: 0.04 dB reads "0.0 dB" with no sign, a pan of 0.004 reads "C", and a gate of -90 reads
    // "Off" while -89.9 still reads in dB.
    const TextCase cases[] = {
        { percentToText, 0.4f, "40 %" },        { signedPercentToText, 0.2f, "+20 %" },
        { signedPercentToText, 0.0f, "0 %" },   { signedPercentToText, -1.0f, "-100 %" },
        { decibelsToText, 3.0f, "+3.0 dB" },    { decibelsToText, 0.04f, "0.0 dB" },
        { decibelsToText, -3.0f, "-3.0 dB" },   { semitonesToText, 2.0f, "+2.00 st" },
        { semitonesToText, 0.004f, "0.00 st" }, { centsToText, 16.0f, "+16.0 ct" },
        { centsToTextInt, 30.0f, "30 ct" },     { ratioToText, 1.0f, "x1.00" },
        { msToText, 5.0f, "5.0 ms" },           { msToText, 50.0f, "50 ms" },
        { msToText, 999.5f, "999.5 ms" },       { msToText, 1000.0f, "1.00 s" },
        { hzToText, 0.6f, "0.60 Hz" },          { hzToText, 20.0f, "20.0 Hz" },
        { hzToText, 350.0f, "350 Hz" },         { hzToText, 6000.0f, "6.00 kHz" },
        { panToText, -0.3f, "L30" },            { panToText, 0.004f, "C" },
        { panToText, 1.0f, "R100" },            { gateToText, -90.0f, "Off" },
        { gateToText, -89.9f, "-89.9 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value), c.text) << c.value;

    // The same value 2 reads "+2 oct" but "2x", so whether a plus sign appears follows the suffix
    // passed.
    EXPECT_EQ (intToTextWithSuffix (2, " oct"), "+2 oct");
    EXPECT_EQ (intToTextWithSuffix (-1, " oct"), "-1 oct");
    EXPECT_EQ (intToTextWithSuffix (0, " oct"), "0 oct");
    EXPECT_EQ (intToTextWithSuffix (12, " st"), "12 st");
    EXPECT_EQ (intToTextWithSuffix (2, "x"), "2x");
    EXPECT_EQ (intToTextWithSuffix (8, " voices"), "8 voices");
}

// A value that rounds up to 1000 in its text is shown in the larger unit, as
// 1000 itself is: skewed ranges hand back 999.99994 for 1000.
TEST (ParameterLayout, TimesAndFrequenciesChooseTheUnitOnTheShownValue)
{
    // 999.99994 and 999.9996 both round to 1000 at two decimals and so switch to seconds; 999.99
    // stays below and keeps milliseconds with two decimals.
    EXPECT_EQ (msToText (999.99994f), "1.00 s");
    EXPECT_EQ (msToText (999.9996f), "1.00 s");
    EXPECT_EQ (msToText (999.99f), "999.99 ms");
    EXPECT_EQ (hzToText (999.99994f), "1.00 kHz");
    EXPECT_EQ (hzToText (999.99f), "999.99 Hz");

    KestralumAudioProcessor processor;
    for (const char* id : { "delayTime", "glide", "attack", "decay", "release", "vocRelease" })
    {
        auto* p = processor.parameters.getParameter (id);
        // Converting 1000 to a normalised position and reading its text goes through each skewed
        // range; the text must still read in seconds.
        EXPECT_EQ (p->getText (p->convertTo0to1 (1000.0f), 100), "1.00 s") << id;
    }
    auto* cutoff = processor.parameters.getParameter ("cutoff");
    EXPECT_EQ (cutoff->getText (cutoff->convertTo0to1 (1000.0f), 100), "1.00 kHz");
}

TEST (ParameterLayout, Parses)
{
    // Unit suffixes scale to the base unit: k and kHz multiply by 1000, s multiplies by 1000 into
    // milliseconds, and ms and dB leave the number unchanged.
    EXPECT_FLOAT_EQ (textToValue ("1.5 kHz"), 1500.0f);
    EXPECT_FLOAT_EQ (textToValue ("2k"), 2000.0f);
    EXPECT_FLOAT_EQ (textToValue ("1.20 s"), 1200.0f);
    EXPECT_FLOAT_EQ (textToValue ("3s"), 3000.0f);
    EXPECT_FLOAT_EQ (textToValue ("250 ms"), 250.0f);
    EXPECT_FLOAT_EQ (textToValue ("-3.0 dB"), -3.0f);
    EXPECT_FLOAT_EQ (textToValue ("x1.00"), 1.0f);
    // Text with no leading number parses to 0.
    EXPECT_FLOAT_EQ (textToValue ("loud"), 0.0f);
    EXPECT_FLOAT_EQ (textToPercent ("+20 %"), 0.2f);
    // L is negative and R positive, in either case, and the number is read as a percent, so L30
    // gives -0.3.
    EXPECT_FLOAT_EQ (textToPan ("L30"), -0.3f);
    EXPECT_FLOAT_EQ (textToPan ("r25"), 0.25f);
    EXPECT_FLOAT_EQ (textToPan ("-30"), -0.3f); // a leading minus means left
    EXPECT_FLOAT_EQ (textToGate ("Off"), -90.0f);
    EXPECT_FLOAT_EQ (textToGate ("-60 dB"), -60.0f);
}

TEST (ParameterLayout, TypedTextsReachTheirValues)
{
    KestralumAudioProcessor processor;
    const auto valueFor = [&processor] (const char* id, const char* text) {
        auto* p = processor.parameters.getParameter (id);
        // getValueForText returns a normalised value, so it is converted back to plain units
        // before comparing.
        return p->convertFrom0to1 (p->getValueForText (text));
    };
    EXPECT_FLOAT_EQ (valueFor ("arpOctaves", "+2 oct"), 2.0f);
    EXPECT_FLOAT_EQ (valueFor ("octave", "+2 oct"), 2.0f);
    EXPECT_FLOAT_EQ (valueFor ("octave", "-1 oct"), -1.0f);
    EXPECT_FLOAT_EQ (valueFor ("gate", "Off"), -90.0f);
    EXPECT_FLOAT_EQ (valueFor ("laPan", "-30"), -0.3f);
    EXPECT_FLOAT_EQ (valueFor ("cutoff", "1.5 kHz"), 1500.0f);
    EXPECT_FLOAT_EQ (valueFor ("release", "1.20 s"), 1200.0f);
    // 99 dB lies above the inputGain range, so the result is the range's top, 24 dB.
    EXPECT_FLOAT_EQ (valueFor ("inputGain", "99 dB"), 24.0f); // clamped to the range
}

TEST (ParameterLayout, EveryValueSurvivesTextAndBackAtMinimumDefaultAndMaximum)
{
    KestralumAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = p.getNormalisableRange();
        // Minimum, default and maximum are the points most likely to round to a neighbouring value
        // or to an out-of-range text.
        for (float normalised : { 0.0f, p.getDefaultValue(), 1.0f })
        {
            const auto text = p.getText (normalised, 100);
            const float back = p.convertFrom0to1 (p.getValueForText (text));
            const float value = p.convertFrom0to1 (normalised);
            // The tolerance is 1e-4 of the span: for a range from 0 to 1000 that is 0.1.
            EXPECT_NEAR (back, value, 1.0e-4f * (range.end - range.start))
                << p.getParameterID() << " \"" << text << "\"";
        }
    }
}

TEST (ParameterLayout, SkewedRangesPutTheirCentreInTheMiddle)
{
    // Each triple is start, end, and the value that should sit at the middle of the normalised
    // range.
    const struct { float start, end, centre; } ranges[] = {
        { 0, 500, 60 }, { 0, 1000, 120 }, { 1, 5000, 200 }, { 1, 5000, 400 }, { 5, 8000, 600 },
        { 0.5f, 100, 10 }, { 5, 1000, 120 }, { 0.25f, 3, 1 }, { 20, 20000, 1000 }, { 0.05f, 5, 0.8f },
        { 10, 2000, 350 }, { 0.01f, 20, 1.5f },
    };
    for (const auto& r : ranges)
        EXPECT_NEAR (makeSkewedRange (r.start, r.end, r.centre).convertTo0to1 (r.centre), 0.5f, 1.0e-5f) << r.centre;
    // 0.3269 is log(0.5) / log(60 / 500), the exponent that puts 60 at 0.5 under JUCE's power-law
    // skew.
    EXPECT_NEAR (makeSkewedRange (0, 500, 60).skew, 0.3269f, 1.0e-4f);

    KestralumAudioProcessor processor;
    // The processor's cutoff and lfo2Rate ranges must put 1000 and 1.5 at their centres.
    EXPECT_NEAR (processor.parameters.getParameter ("cutoff")->convertTo0to1 (1000.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (processor.parameters.getParameter ("lfo2Rate")->convertTo0to1 (1.5f), 0.5f, 1.0e-5f);
}

TEST (ParameterLayout, DivisionToBeats)
{
    // Index 20 gives the same 16 beats as 13, so indexes past the top settle on that value; -1
    // gives 0.125.
    EXPECT_FLOAT_EQ (divisionToBeats (-1), 0.125f);
    EXPECT_FLOAT_EQ (divisionToBeats (1), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ (divisionToBeats (6), 0.75f);
    EXPECT_FLOAT_EQ (divisionToBeats (8), 1.0f);
    EXPECT_FLOAT_EQ (divisionToBeats (13), 16.0f);
    EXPECT_FLOAT_EQ (divisionToBeats (20), 16.0f);
}

} // namespace kestralum
