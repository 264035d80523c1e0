/*
 * Tests the meter, LFO, vocoder-band, spectrum, tuning and envelope displays against one
 * processor's parameters and display state. That processor is shared by the whole suite. SetUp
 * rewrites the fields these tests change, so the test order does not matter. Most tests call
 * tick() on a display, then check its repaint calls through a RepaintCounter, the pixels it
 * paints, or its getters. Areas covered: repainting only when shown values change, partial
 * repaints that match a full paint, no heap allocation while ticking, surviving NaN, infinite and
 * out-of-range values, plural captions, and band clamping and decay.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ComponentProbe.h"
#include "ui/CircularDisplay.h"
#include "ui/EnvelopeDisplay.h"
#include "ui/LevelMeter.h"
#include "ui/LfoDisplay.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/SpectrumDisplay.h"
#include "ui/Translation.h"
#include "ui/VocoderBandsDisplay.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace kestralum
{
namespace
{

using test::coloursNear;

// One processor for the parameters and display values, two scope histories as the editor holds them.
class DisplaysTest : public ::testing::Test
{
protected:
    // A single processor is built for the whole suite and freed after the last test. The per-test
    // state therefore lives in its displayState and parameter values, which SetUp resets.
    static void SetUpTestSuite() { processor = std::make_unique<KestralumAudioProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    // Restores the default skin, English text, a zeroed display state, and LFO destinations and
    // shapes of 0. Tests such as the LFO dot and non-finite cases change these values.
    void SetUp() override
    {
        applySkin (0);
        setInterfaceLanguage ("en");
        resetDisplayState();

        for (const char* id : { "lfo1Dest", "lfo2Dest", "lfo1Shape", "lfo2Shape" })
            set (id, 0.0f);
    }

    // Zeroes every display-state field that a test here writes. The notes use -1 and the band
    // count is 16, matching what a display at rest reads.
    void resetDisplayState()
    {
        auto& s = processor->displayState;
        s.pitchHz = 0.0f;
        s.hasPitch = false;
        s.targetNote = -1.0f;
        s.outputNote = -1.0f;
        s.clipped = false;
        s.numBands = 16;
        s.activeVoices = 0;

        for (int c = 0; c < 2; ++c)
        {
            s.inputPeak[c] = 0.0f;
            s.outputPeak[c] = 0.0f;
            s.lfoValue[c] = 0.0f;
            s.lfoPhase[c] = 0.0f;
        }

        for (auto& b : s.bandLevels)
            b = 0.0f;
    }

    // Takes a value in the parameter's own range and converts it to the normalised 0–1 value that
    // setValueNotifyingHost expects. An unknown id fails the assertion and returns from the helper
    // without setting anything.
    static void set (const char* id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Owns a display as a Component and also keeps its Animated side, so the tests can resize,
    // paint and tick it through one record.
    struct Entry
    {
        const char* name;
        std::unique_ptr<juce::Component> component;
        Animated* animated;
    };

    template <typename Display>
    static Entry make (const char* name, std::unique_ptr<Display> display, int w, int h)
    {
        display->setSize (w, h);
        // The pointer is taken before the move. Moving the unique_ptr does not move the object, so
        // the pointer stays valid inside the Entry.
        auto* animated = static_cast<Animated*> (display.get());
        return { name, std::move (display), animated };
    }

    // Every display of the toolkit's meters and parameter, spectrum and tuning displays, at its editor size.
    std::vector<Entry> makeAll()
    {
        auto& s = processor->displayState;
        auto& p = processor->parameters;
        std::vector<Entry> all;
        all.push_back (make ("input meter", std::make_unique<LevelMeter> (s, 0), 36, 114));
        all.push_back (make ("output meter", std::make_unique<LevelMeter> (s, 1), 58, 114));
        all.push_back (make ("LFO 1", std::make_unique<LfoDisplay> (s, p, 0), 84, 72));
        all.push_back (make ("LFO 2", std::make_unique<LfoDisplay> (s, p, 1), 84, 72));
        all.push_back (make ("vocoder bands", std::make_unique<VocoderBandsDisplay> (s), 312, 96));
        all.push_back (make ("spectrum", std::make_unique<SpectrumDisplay> (*inputScope, *outputScope, 48000.0), 312, 96));
        all.push_back (make ("tuning", std::make_unique<CircularDisplay> (s, p, *outputScope), 284, 284));
        all.push_back (make ("envelope", std::make_unique<EnvelopeDisplay> (p, s), 150, 100));
        return all;
    }

    static inline std::unique_ptr<KestralumAudioProcessor> processor;
    // The scopes are members rather than statics, so every test starts with freshly constructed
    // histories.
    std::unique_ptr<ScopeRing> inputScope = std::make_unique<ScopeRing>();
    std::unique_ptr<ScopeRing> outputScope = std::make_unique<ScopeRing>();
};

TEST_F (DisplaysTest, DisplaysRepaintOnlyWhenWhatTheyShowChanges)
{
    auto all = makeAll();
    auto& s = processor->displayState;

    // A sine reaching the input history is what the spectrum shows.
    const auto feedInput = [this]
    {
        for (int i = 0; i < ScopeRing::size; ++i)
            inputScope->ring[i] = 0.5f * std::sin (0.2f * (float) i);
    };

    // Keyed by the same names that makeAll gives its entries. A name missing here would make at()
    // throw for that display.
    const std::map<std::string, std::function<void()>> changes {
        { "input meter", [&] { s.inputPeak[0] = 0.5f; } },
        { "output meter", [&] { s.outputPeak[1] = 0.5f; } },
        { "LFO 1", [&] { s.lfoPhase[0] = 0.3f; } },
        { "LFO 2", [&] { s.lfoValue[1] = -0.4f; } },
        { "vocoder bands", [&] { s.bandLevels[3] = 0.5f; } },
        { "spectrum", feedInput },
        { "tuning", [&] { s.hasPitch = true; s.pitchHz = 220.0f; } },
        { "envelope", [&] { s.activeVoices = 2; } },
    };

    for (auto& entry : all)
    {
        const std::string name = entry.name;
        auto& counter = test::RepaintCounter::attachTo (*entry.component);
        const auto whole = entry.component->getLocalBounds();

        // Returns how many of the ticks asked for a repaint.
        const auto idleTicks = [&] (int ticks)
        {
            counter.reset();
            int repainting = 0;

            for (int t = 0; t < ticks; ++t)
            {
                const auto before = counter.count;
                entry.animated->tick();
                repainting += counter.count > before ? 1 : 0;
            }

            return repainting;
        };

        // At rest nothing is repainted, the tuning display's sphere included.
        idleTicks (2);
        EXPECT_EQ (idleTicks (10), 0) << name;

        // What it shows changes: it is repainted whole.
        changes.at (name)();
        // A single tick after the change must produce exactly one repaint, and it must cover the
        // display's whole local bounds.
        idleTicks (1);
        EXPECT_EQ (counter.count, 1) << name;
        EXPECT_EQ (counter.area, whole) << name;

        // Back to rest: falling bars, holds and bands repaint until they leave the scale, then stop.
        resetDisplayState();
        std::fill (std::begin (inputScope->ring), std::end (inputScope->ring), 0.0f);
        // Four hundred ticks give decaying bars, peak holds and bands time to fall out of range.
        // Ten further ticks must then repaint nothing.
        idleTicks (400);
        EXPECT_EQ (idleTicks (10), 0) << name;
    }
}

TEST_F (DisplaysTest, TuningSphereMovesWithTheSoundAndComesToRestAfterIt)
{
    CircularDisplay tuning (processor->displayState, processor->parameters, *outputScope);
    tuning.setSize (284, 284);
    auto& counter = test::RepaintCounter::attachTo (tuning);
    const auto whole = tuning.getLocalBounds();

    const auto repaintingTicks = [&] (int ticks)
    {
        int repainting = 0;

        for (int t = 0; t < ticks; ++t)
        {
            const auto before = counter.count;
            tuning.tick();
            repainting += counter.count > before ? 1 : 0;
        }

        return repainting;
    };

    // Lets any initial repaint pass before asserting that the display is idle with a silent output
    // history.
    repaintingTicks (3);
    ASSERT_EQ (repaintingTicks (10), 0);

    // A quiet output (-40 dBFS) turns the sphere on every tick, repainting only around it.
    for (int i = 0; i < ScopeRing::size; ++i)
        outputScope->ring[i] = 0.01f * std::sin (0.05f * (float) i);

    counter.reset();
    // With sound present, every one of the 30 ticks must ask for a repaint. The assertions that
    // follow require every repainted area to lie within the bounds, and the pixels to total under
    // a quarter of the display's area per tick on average: 30 × 284 × 284 / 4.
    EXPECT_EQ (repaintingTicks (30), 30);
    EXPECT_TRUE (whole.contains (counter.area));
    EXPECT_LT (counter.pixels, 30 * whole.getWidth() * whole.getHeight() / 4) << counter.pixels;

    // The sound stops: the sphere slows with the fading level and rests within about three seconds.
    std::fill (std::begin (outputScope->ring), std::end (outputScope->ring), 0.0f);
    // Straight after silence, more than half of the next ten ticks still repaint while the level
    // fades. After 90 more ticks, 30 ticks must be idle and the level must read exactly zero.
    EXPECT_GT (repaintingTicks (10), 5);
    repaintingTicks (90);
    EXPECT_EQ (repaintingTicks (30), 0);
    EXPECT_FLOAT_EQ (tuning.getOutputLevel(), 0.0f);
}

TEST_F (DisplaysTest, TuningDisplayRepaintedOnlyWhereItAsksLooksAsIfPaintedWhole)
{
    CircularDisplay tuning (processor->displayState, processor->parameters, *outputScope);
    tuning.setSize (284, 284);
    auto& counter = test::RepaintCounter::attachTo (tuning);

    // A quiet output wobbles the outline as sound would; the sphere turns on its own.
    for (int i = 0; i < ScopeRing::size; ++i)
        outputScope->ring[i] = 0.02f * std::sin (0.05f * (float) i);

    tuning.tick();
    // Starts from a full paint. After each tick, only the regions the display asked for are
    // redrawn into this image.
    auto shown = test::paintComponent (tuning);

    for (int t = 0; t < 30; ++t)
    {
        counter.reset();
        tuning.tick();
        ASSERT_GT (counter.count, 0);

        {
            // The asked regions are cleared to black before painting, so no pixel from the
            // previous frame survives inside them. This image must then match a full paint pixel
            // for pixel. A change outside the asked regions would leave stale pixels and fail the
            // comparison.
            juce::Graphics g (shown);
            g.reduceClipRegion (counter.regions);
            g.fillAll (juce::Colours::black);
            tuning.paint (g);
        }

        const auto whole = test::paintComponent (tuning);
        int differing = 0;

        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != shown.getPixelAt (x, y) ? 1 : 0;

        ASSERT_EQ (differing, 0) << "tick " << t;
    }
}

TEST_F (DisplaysTest, EnvelopeRepaintsOnlyWhenItsParametersOrVoicesChange)
{
    EnvelopeDisplay envelope (processor->parameters, processor->displayState);
    envelope.setSize (150, 100);
    auto& counter = test::RepaintCounter::attachTo (envelope);

    // The first tick always repaints (nothing shown yet); then nothing has changed.
    for (int t = 0; t < 5; ++t)
        envelope.tick();

    // Five ticks with unchanged values give exactly one repaint, from the first tick.
    EXPECT_EQ (counter.count, 1);

    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "voice count", [] { processor->displayState.activeVoices = 3; } },
        { "attack", [] { set ("attack", 250.0f); } },
        { "decay", [] { set ("decay", 900.0f); } },
        { "sustain", [] { set ("sustain", 0.4f); } },
        { "release", [] { set ("release", 1200.0f); } },
    };

    for (const auto& [what, change] : changes)
    {
        const int before = counter.count;
        change();
        // Two ticks per change: the first must repaint and the second must not, so the count rises
        // by exactly one.
        envelope.tick();
        envelope.tick();
        EXPECT_EQ (counter.count, before + 1) << what;
    }

    // Envelopes that any one weighted sum of the four values would confuse still repaint:
    // 10 / 300 / 0.8 / 250 and 19 / 300 / 0.8 / 237 sum alike with the weights 1.3, 1.7, 1000, 0.9.
    const struct { float attack, decay, sustain, release; } twins[] { { 10.0f, 300.0f, 0.8f, 250.0f },
                                                                     { 19.0f, 300.0f, 0.8f, 237.0f },
                                                                     { 10.0f, 300.0f, 0.8f, 250.0f } };
    // With the weights 1.3, 1.7, 1000 and 0.9, both envelopes sum to 1548. For example, 19 × 1.3 +
    // 237 × 0.9 = 24.7 + 213.3 = 238, which is the same as 13 + 225. The third entry returns to
    // the first, so the display must repaint going both ways.
    for (const auto& envelopeValues : twins)
    {
        const int countBefore = counter.count;
        set ("attack", envelopeValues.attack);
        set ("decay", envelopeValues.decay);
        set ("sustain", envelopeValues.sustain);
        set ("release", envelopeValues.release);
        envelope.tick();
        EXPECT_EQ (counter.count, countBefore + 1) << envelopeValues.attack << " / " << envelopeValues.release;
    }

    // Something the envelope does not show changes nothing.
    const int before = counter.count;
    // An LFO shape and an input peak are values the envelope does not draw, so its repaint count
    // must stay the same.
    set ("lfo1Shape", 2.0f);
    processor->displayState.inputPeak[0] = 0.7f;
    envelope.tick();
    EXPECT_EQ (counter.count, before);
}

TEST_F (DisplaysTest, TicksAllocateNothing)
{
    auto all = makeAll();

    // One round of ticks runs before counting starts, so only steady-state ticks are measured for
    // heap allocations.
    for (auto& entry : all)
        entry.animated->tick();

    test::AllocationCounter allocations;

    for (int t = 0; t < 10; ++t)
        for (auto& entry : all)
            entry.animated->tick();

    EXPECT_EQ (allocations.count(), 0);
}

TEST_F (DisplaysTest, NonFiniteAndEmptyDataPaintWithoutFault)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto& s = processor->displayState;
    s.pitchHz = inf;
    s.hasPitch = true;
    s.targetNote = nan;
    s.outputNote = inf;
    // A band count far above any clamp and a negative voice count, added to the NaN and infinite
    // levels, phases and notes.
    s.numBands = 1000;
    s.activeVoices = -5;

    for (int c = 0; c < 2; ++c)
    {
        s.inputPeak[c] = nan;
        s.outputPeak[c] = inf;
        s.lfoValue[c] = nan;
        s.lfoPhase[c] = -inf;
    }

    for (auto& b : s.bandLevels)
        b = nan;

    for (int i = 0; i < ScopeRing::size; ++i)
    {
        inputScope->ring[i] = i % 2 == 0 ? nan : inf;
        outputScope->ring[i] = i % 3 == 0 ? -inf : nan;
    }

    set ("lfo1Dest", 1.0f);
    set ("lfo2Dest", 1.0f);

    // Each size, including 0 × 0, gets a new set of displays. Each display is ticked and painted
    // three times so that values carried between ticks are exercised too.
    for (const auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 12, 12 }, { 40, 30 }, { 300, 300 } })
    {
        for (auto& entry : makeAll())
        {
            entry.component->setSize (size.x, size.y);

            for (int t = 0; t < 3; ++t)
            {
                entry.animated->tick();
                test::paintComponent (*entry.component);
            }
        }
    }

    // A sample rate of zero, with non-finite scope data, must still give finite band values.
    auto spectrum = std::make_unique<SpectrumDisplay> (*inputScope, *outputScope, 0.0);
    spectrum->tick();

    for (int i = 0; i < SpectrumDisplay::numBands; ++i)
    {
        ASSERT_TRUE (std::isfinite (spectrum->getInputBands()[i]));
        ASSERT_TRUE (std::isfinite (spectrum->getOutputBands()[i]));
    }

    LevelMeter meter (s, 1);
    meter.tick();
    EXPECT_TRUE (std::isfinite (meter.getLevel (0)));
}

TEST_F (DisplaysTest, LfoDotFollowsPhaseAndValueAndDimsWithoutDestination)
{
    LfoDisplay display (processor->displayState, processor->parameters, 1);
    display.setSize (84, 72);
    processor->displayState.lfoPhase[1] = 0.25f;
    processor->displayState.lfoValue[1] = 0.5f;

    // Plot 72 x 58 from x 6, centre line at y 36: the dot sits at (6 + 0.25 * 72, 36 - 29 * 0.5).
    const int x = 24, y = 21;

    // The pixel colour at the dot is checked with a tolerance of 12. It must be accent2Light while
    // the LFO has a destination, and textDim once the destination is 0.
    set ("lfo2Dest", 3.0f);
    display.tick();
    EXPECT_TRUE (coloursNear (test::paintComponent (display).getPixelAt (x, y), Palette::accent2Light, 12));

    set ("lfo2Dest", 0.0f);
    display.tick();
    EXPECT_TRUE (coloursNear (test::paintComponent (display).getPixelAt (x, y), Palette::textDim, 12));
}

TEST_F (DisplaysTest, EnvelopeCaptionCountsVoices)
{
    EnvelopeDisplay display (processor->parameters, processor->displayState);

    // Russian has three plural forms, Spanish two.
    const std::vector<std::tuple<const char*, int, const char*>> cases {
        { "en", 0, "0 VOICES" }, { "en", 1, "1 VOICE" }, { "en", 6, "6 VOICES" },
        { "es", 0, "0 VOCES" }, { "es", 1, "1 VOZ" }, { "es", 6, "6 VOCES" },
        { "ru", 0, "0 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92" },
        { "ru", 1, "1 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1" },
        { "ru", 3, "3 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x90" },
        { "ru", 12, "12 \xd0\x93\xd0\x9e\xd0\x9b\xd0\x9e\xd0\xa1\xd0\x9e\xd0\x92" },
    };

    for (const auto& [language, voices, caption] : cases)
    {
        setInterfaceLanguage (language);
        processor->displayState.activeVoices = voices;
        display.tick();
        EXPECT_EQ (display.getCaptionText(), juce::String::fromUTF8 (caption)) << language << " " << voices;
    }
    // The interface language is global, so English is restored for the tests that follow.
    setInterfaceLanguage ("en");
}

TEST_F (DisplaysTest, VocoderBandsClampTheirCountAndFallSlowly)
{
    VocoderBandsDisplay display (processor->displayState);
    auto& s = processor->displayState;

    // The shown count is clamped to the range 1 to 32: 0 and -3 show 1, 20 shows 20, and 40 shows
    // 32.
    for (const auto& [published, shown] : std::vector<std::pair<int, int>> { { 0, 1 }, { -3, 1 }, { 20, 20 }, { 40, 32 } })
    {
        s.numBands = published;
        display.tick();
        EXPECT_EQ (display.getCount(), shown) << published;
    }

    s.bandLevels[5] = 0.5f;
    display.tick();
    EXPECT_FLOAT_EQ (display.getLevel (5), 0.5f);
    EXPECT_FLOAT_EQ (display.getPeak (5), 0.5f);

    // When the input drops to zero, the level falls by a factor of 0.82 per tick and the peak by
    // 0.97. From 0.5, one tick gives 0.41 and 0.485.
    s.bandLevels[5] = 0.0f;
    display.tick();
    EXPECT_FLOAT_EQ (display.getLevel (5), 0.5f * 0.82f);
    EXPECT_FLOAT_EQ (display.getPeak (5), 0.5f * 0.97f);
}

} // namespace
} // namespace kestralum
