/*
 * Drives CircularDisplay through a shared processor's displayState. Helpers publish a pitch or
 * silence, and each tick reads it. The tests check text, smoothing, fade-out, needle pixels and
 * static geometry. The processor is built once per suite. SetUp resets the skin, the language and
 * the display fields, then builds a fresh display, and some tests call SetUp again inside a loop
 * to start each case unsmoothed.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/Signals.h"
#include "ui/CircularDisplay.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/Translation.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestralum
{
namespace
{

using test::coloursNear;

class CircularDisplayTest : public ::testing::Test
{
protected:
    // One processor serves every test in the suite, so each SetUp must reset the fields it uses.
    static void SetUpTestSuite() { processor = std::make_unique<KestralumAudioProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    void SetUp() override
    {
        applySkin (0);
        setInterfaceLanguage ("en");
        auto& s = processor->displayState;
        s.hasPitch = false;
        s.pitchHz = 0.0f;
        s.targetNote = -1.0f;
        s.outputNote = -1.0f;
        // The display is built over freshly reset state: no pitch and no target.
        display = std::make_unique<CircularDisplay> (s, processor->parameters, *outputScope);
        display->setSize (284, 284);
    }

    void sing (double midiNote, float target = -1.0f)
    {
        auto& s = processor->displayState;
        s.hasPitch = true;
        s.pitchHz = (float) test::midiToHz (midiNote);
        s.targetNote = target;
        // The target and output notes are set together to the same value.
        s.outputNote = target;
    }

    void silence() { processor->displayState.hasPitch = false; }

    static inline std::unique_ptr<KestralumAudioProcessor> processor;
    // Members are destroyed in reverse order, so the display goes before the scope it was given.
    std::unique_ptr<ScopeRing> outputScope = std::make_unique<ScopeRing>();
    std::unique_ptr<CircularDisplay> display;
};

struct PitchCase
{
    double midiNote;
    const char* note;
    const char* cents;
};

TEST_F (CircularDisplayTest, ShowsNoteAndCentsOfAPublishedPitch)
{
    // Each note rounds to the nearest semitone and the rest becomes cents. For example, 59.8 is C4
    // −20 ct, and 45.55 rounds to 46, A#2 −45 ct. In 72.004 the 0.4 ct rounds to +0.
    for (const auto& c : { PitchCase { 69.3, "A4", "+30 ct" }, PitchCase { 59.8, "C4", "-20 ct" },
                           PitchCase { 72.004, "C5", "+0 ct" }, PitchCase { 45.55, "A#2", "-45 ct" } })
    {
        SetUp(); // a fresh display takes the first pitch without smoothing
        sing (c.midiNote);
        display->tick();

        EXPECT_EQ (display->getNoteText(), c.note) << c.midiNote;
        EXPECT_TRUE (display->getDetailText().endsWith (juce::String ("Hz   ") + c.cents))
            << c.midiNote << ": " << display->getDetailText();
        // The detail starts with the frequency to one decimal. For example, 69.3 gives
        // 440·2^(0.3/12) ≈ 447.7.
        EXPECT_TRUE (display->getDetailText().startsWith (juce::String (test::midiToHz (c.midiNote), 1)));
    }

    sing (69.0, 69.0f);
    display->tick();
    EXPECT_EQ (display->getTargetText(), "TARGET A4");
}

TEST_F (CircularDisplayTest, SmoothsSmallMovesJumpsLargeOnesAndFadesAfterTheVoiceStops)
{
    sing (60.0);
    display->tick();
    sing (61.0);
    display->tick();
    // A one-semitone move is taken halfway per tick: 60 → 61 reads 60.5.
    EXPECT_NEAR (display->getSmoothedNote(), 60.5f, 1e-3f);

    // From 60.5 to 67 is a 6.5-semitone jump, taken at once with no smoothing.
    sing (67.0);
    display->tick();
    EXPECT_NEAR (display->getSmoothedNote(), 67.0f, 1e-3f);
    display->tick();
    EXPECT_FLOAT_EQ (display->getPresence(), 1.0f);

    silence();
    int ticksShown = 0;

    // The cap of 100 ticks ends the loop if the name never clears.
    while (display->getNoteText() != "--" && ticksShown < 100)
    {
        display->tick();
        ++ticksShown;
    }

    // 0.9^29 = 0.047: the name goes once presence is 0.05 or less.
    EXPECT_EQ (ticksShown, 29);
    EXPECT_EQ (display->getDetailText(), "NO PITCH");
    EXPECT_EQ (display->getTargetText(), "");
}

TEST_F (CircularDisplayTest, NeedlePointsAtTheSungPitchClass)
{
    // m = 284: ring radius 131; the needle's knob is centred 7 px outside it (below the input arc at 139).
    const juce::Point<float> centre (142.0f, 142.0f);

    for (const double note : { 57.0, 60.0, 64.0, 67.0 })
    {
        SetUp();
        sing (note);

        for (int t = 0; t < 4; ++t)
            display->tick();

        const auto image = test::paintComponent (*display);
        const float angle = CircularDisplay::noteAngle ((float) note);
        // The point at radius 136 falls on the knob. The point half a turn away must not show the
        // accent colour, so a needle drawn reversed fails.
        const auto knob = CircularDisplay::pointOnCircle (centre, 136.0f, angle).toInt();
        const auto opposite = CircularDisplay::pointOnCircle (centre, 136.0f, angle + juce::MathConstants<float>::pi).toInt();

        EXPECT_TRUE (coloursNear (image.getPixelAt (knob.x, knob.y), Palette::accent3, 16)) << note;
        EXPECT_FALSE (coloursNear (image.getPixelAt (opposite.x, opposite.y), Palette::accent3, 16)) << note;
    }
}

TEST_F (CircularDisplayTest, NoteNamesAndCircleGeometry)
{
    // Octave numbers are note / 12 − 1, so 60 is C4 and 0 is C−1; a negative note gives "--".
    EXPECT_EQ (CircularDisplay::noteName (60), "C4");
    EXPECT_EQ (CircularDisplay::noteName (0), "C-1");
    EXPECT_EQ (CircularDisplay::noteName (70), "A#4");
    EXPECT_EQ (CircularDisplay::noteName (-1), "--");

    // 12 o'clock is angle 0, 3 o'clock is a quarter turn clockwise.
    const auto top = CircularDisplay::pointOnCircle ({ 10.0f, 10.0f }, 5.0f, 0.0f);
    const auto right = CircularDisplay::pointOnCircle ({ 10.0f, 10.0f }, 5.0f, juce::MathConstants<float>::halfPi);
    EXPECT_NEAR (top.x, 10.0f, 1e-5f);
    EXPECT_NEAR (top.y, 5.0f, 1e-5f);
    EXPECT_NEAR (right.x, 15.0f, 1e-5f);
    EXPECT_NEAR (right.y, 10.0f, 1e-5f);
    // 63 lies three semitones above C, a quarter of the twelve-step circle, so it is a quarter
    // turn.
    EXPECT_NEAR (CircularDisplay::noteAngle (63.0f), juce::MathConstants<float>::halfPi, 1e-5f);
}

} // namespace
} // namespace kestralum
