/*
 * Tests KeyboardDisplay, an on-screen keyboard covering MIDI notes 36 to 96. Presses, drags and
 * releases become note events in a NoteEventFifo: either the fixture's own fifo, or the
 * processor's keyboardNotes queue, which a processed block turns into held notes in DisplayState.
 * tick() copies the sung, target, layer and held notes from DisplayState into the keyboard and
 * repaints only when a shown note changes. Scale, root and note-switch parameters are read
 * directly when painting. Other tests cover key geometry and hit testing, click velocity,
 * latching, release on destruction, key colours and marks, and painting with odd data or sizes.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/KeyboardDisplay.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kestralum
{
namespace
{

// 36 white keys share this width, about 28.28 px each.
constexpr int kWidth = 1018; // the keyboard's size on the editor's canvas
constexpr int kHeight = 88;

// MIDI note numbers, with 60 named C4.
constexpr int C3 = 48, Cs3 = 49, D3 = 50, E3 = 52, C4 = 60, E4 = 64, G4 = 67;

struct Event
{
    int note;
    int velocity; // MIDI velocity; 0 for a note-off
    bool operator== (const Event& other) const { return note == other.note && velocity == other.velocity; }
};

std::ostream& operator<< (std::ostream& os, const Event& e) { return os << "(" << e.note << ", " << e.velocity << ")"; }

// Takes every waiting event out of the queue as the audio thread would.
std::vector<Event> drain (NoteEventFifo& fifo)
{
    std::vector<Event> events;
    // m.isNoteOn() is false for note-offs and for note-ons with velocity 0, so both are recorded
    // as velocity 0.
    fifo.drainNoteEvents ([&] (const juce::MidiMessage& m)
                          { events.push_back ({ m.getNoteNumber(), m.isNoteOn() ? (int) m.getVelocity() : 0 }); });
    return events;
}

// Counts repaint requests without a window: the framework hands every
// invalidation of a visible component to its cached image.
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, true); }
    // Returning false stops the request at the cached image; counting it is all the test needs.
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}

    juce::Component& owner;
    int count = 0;
};

class OnScreenKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        applySkin (0);
        setInterfaceLanguage ("en");
        setParameter ("scale", 0.0f); // Chromatic: no key darkened unless a test asks
        // Each test starts with a keyboard that writes to the fixture's own fifo.
        rebuild (fifo);
    }

    void rebuild (NoteEventFifo& queue)
    {
        // The old keyboard is destroyed first, sending note-offs for its pressed and latched keys
        // into its own queue, before the new one is built on queue.
        keyboard.reset();
        // The keyboard reads DisplayState for shown notes and the processor's parameters for scale
        // and switches, and writes note events to queue.
        keyboard = std::make_unique<KeyboardDisplay> (display(), harness.processor->parameters, queue);
        keyboard->setSize (kWidth, kHeight);
    }

    void TearDown() override
    {
        keyboard.reset();
        applySkin (0);
    }

    juce::MouseEvent mouse (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        // The pointer position is also used as the mouse-down position, and the keyboard is both
        // the event's component and its originator.
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 keyboard.get(), keyboard.get(), now, p, now, 1, false };
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        keyboard->mouseDown (mouse (p, mods));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        keyboard->mouseDrag (mouse (p, mods));
    }
    // Released at the origin; the tests show a release ends the pressed note wherever the pointer
    // is.
    void release() { keyboard->mouseUp (mouse ({})); }

    // A point at a fraction of a key's height, in the key's horizontal middle.
    juce::Point<float> onKey (int note, float heightFraction) const
    {
        // The height fraction is taken of this key's own height, so black keys use their shorter
        // height.
        const auto key = keyboard->keyBounds (note);
        return { key.getCentreX(), key.getY() + heightFraction * key.getHeight() };
    }

    void setParameter (const char* id, float value)
    {
        auto* p = harness.processor->parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // The plain value is converted to the parameter's 0..1 range; notifying the host also
        // informs the parameter's listeners.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    DisplayState& display() { return harness.processor->displayState; }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        keyboard->paintEntireComponent (g, true);
        return image;
    }

    // The flat lower part of a key's body, clear of shine, labels and dots.
    juce::Colour bodyColour (const juce::Image& image, int note) const
    {
        const auto key = keyboard->keyBounds (note);
        // Only black keys are shorter than the full keyboard height.
        const bool black = key.getHeight() < (float) kHeight;
        // A white key's centre lies half a key width from its edges, clear of the black keys,
        // which reach only 0.31 key widths into it; a black key is sampled just right of its left
        // edge at three quarters of its height.
        const float x = black ? key.getX() + 0.12f * key.getWidth() : key.getCentreX();
        const float y = black ? 0.75f * key.getHeight() : 0.5f * key.getHeight();
        return image.getPixelAt ((int) x, (int) y);
    }

    test::ProcessorHarness harness;
    NoteEventFifo fifo;
    std::unique_ptr<KeyboardDisplay> keyboard;
};

::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    if (std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    // The failure message shows both colours.
    return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not "
                                         << expected.toDisplayString (false);
}

//==============================================================================
TEST_F (OnScreenKeyboardTest, KeysSpanFiveOctavesWithBlackKeysOnTheWhiteKeyEdges)
{
    const float kw = kWidth / 36.0f;
    int white = 0, black = 0;

    for (int n = KeyboardDisplay::lowestNote; n <= KeyboardDisplay::highestNote; ++n)
        (keyboard->keyBounds (n).getHeight() < (float) kHeight ? black : white)++;

    // 61 keys from 36 to 96: five octaves of 7 white and 5 black keys, plus the top C.
    EXPECT_EQ (white, 36);
    EXPECT_EQ (black, 25);
    EXPECT_FLOAT_EQ (keyboard->keyBounds (36).getX(), 0.0f);
    EXPECT_NEAR (keyboard->keyBounds (96).getRight(), (float) kWidth, 1.0e-3f);

    // C#2 is centred on the right edge of C2, 0.62 keys wide and 60 % high.
    const auto cs2 = keyboard->keyBounds (37);
    EXPECT_NEAR (cs2.getCentreX(), keyboard->keyBounds (36).getRight(), 1.0e-3f);
    EXPECT_NEAR (cs2.getWidth(), 0.62f * kw, 1.0e-3f);
    EXPECT_NEAR (cs2.getHeight(), 0.6f * kHeight, 1.0e-3f);

    // Black keys are found first; below them lies the white key.
    EXPECT_EQ (keyboard->noteAt (onKey (Cs3, 0.5f)), Cs3);
    const float underCs3 = keyboard->keyBounds (Cs3).getX() + 1.0f;
    // underCs3 is 1 px inside C#3's left edge; black keys are 0.6 × 88 = 52.8 px tall, so y 61.6
    // falls on C3 below them and y 51.9 on C#3.
    EXPECT_EQ (keyboard->noteAt ({ underCs3, 0.7f * kHeight }), C3);
    EXPECT_EQ (keyboard->noteAt ({ underCs3, 0.59f * kHeight }), Cs3);
    EXPECT_EQ (keyboard->noteAt ({ 5.0f, 0.0f }), 36);
    EXPECT_EQ (keyboard->noteAt ({ kWidth - 1.0f, kHeight - 1.0f }), 96);
    // The right and bottom edges are outside the keys, as are negative coordinates.
    EXPECT_EQ (keyboard->noteAt ({ (float) kWidth, 10.0f }), -1);
    EXPECT_EQ (keyboard->noteAt ({ 10.0f, (float) kHeight }), -1);
    EXPECT_EQ (keyboard->noteAt ({ -0.5f, 10.0f }), -1);

    // Title, description and tooltip come from the English translations set in SetUp.
    EXPECT_EQ (keyboard->getTitle(), "Keyboard");
    EXPECT_EQ (keyboard->getDescription(), "On-screen keyboard. Click to play notes.");
    EXPECT_EQ (keyboard->getTooltip(),
               "Click a key to play it, right-click to hold it for chords. The voice sings the held keys.");
}

TEST_F (OnScreenKeyboardTest, ClickVelocityFollowsTheHeightOnTheKey)
{
    struct Case
    {
        int note;
        float heightFraction;
        int midiVelocity; // 127 v rounded
    };
    // The velocity is 0.2 plus the height fraction, capped at 1.0, then 127 × v rounded: 127 × 0.2
    // = 25.4 gives 25, and 0.8 of the height already reaches 1.0.
    const Case cases[] = {
        { C3, 0.0f, 25 },   // top of a white key: 0.2
        { C3, 0.5f, 89 },   // 0.7
        { C3, 0.8f, 127 },  // lower fifth: 1.0
        { C3, 0.99f, 127 },
        { Cs3, 0.0f, 25 },  // black keys scale to their own height
        { Cs3, 0.5f, 89 },  // 0.7
        { Cs3, 0.9f, 127 },
    };

    for (const auto& c : cases)
    {
        press (onKey (c.note, c.heightFraction));
        release();
        // Each click sends a note-on and then a note-off, and afterwards no key is pressed.
        EXPECT_EQ (drain (fifo), (std::vector<Event> { { c.note, c.midiVelocity }, { c.note, 0 } }))
            << "note " << c.note << " at " << c.heightFraction;
        EXPECT_EQ (keyboard->getPressedNote(), -1);
    }

    // Outside the keys nothing is sent.
    press ({ 10.0f, (float) kHeight + 1.0f });
    release();
    EXPECT_TRUE (drain (fifo).empty());
}

TEST_F (OnScreenKeyboardTest, DraggingMovesTheSoundingKey)
{
    const float lowY = 0.9f * kHeight; // below the black keys
    const auto at = [&] (int note) { return juce::Point<float> (keyboard->keyBounds (note).getCentreX(), lowY); };

    press (at (C3));
    drag (at (C3)); // staying on the key sends nothing
    drag (at (D3));
    drag (at (E3));
    drag ({ at (E3).x, (float) kHeight + 20.0f }); // off the keys: E3 keeps sounding
    // Leaving the keys does not end the sounding note.
    EXPECT_EQ (keyboard->getPressedNote(), E3);
    release();

    // The first note takes its velocity from the press height (0.9 gives 127); notes entered by
    // dragging arrive at 102 (127 × 0.8 = 101.6) both here at 0.9 of the height and below at half
    // height.
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { C3, 127 }, { C3, 0 }, { D3, 102 }, { D3, 0 }, { E3, 102 },
                                                   { E3, 0 } }));

    // From a white key up onto the black key above it.
    press (at (C3));
    drag (onKey (Cs3, 0.5f));
    release();
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { C3, 127 }, { C3, 0 }, { Cs3, 102 }, { Cs3, 0 } }));
}

TEST_F (OnScreenKeyboardTest, RightClickOrCtrlClickLatchesKeys)
{
    // Either the right button, or the left button with ctrl, latches a key.
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

    press (onKey (C4, 0.9f), right);
    release();
    EXPECT_TRUE (keyboard->isLatched (C4));
    press (onKey (E4, 0.1f), ctrl);
    release();
    EXPECT_TRUE (keyboard->isLatched (E4));
    // Both latches send their note-on at 102, from 0.9 and from 0.1 of the height, and their
    // releases send no note-off.
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { C4, 102 }, { E4, 102 } }));

    // A plain click on a latched key, or a right-button drag, sends nothing.
    press (onKey (C4, 0.5f));
    release();
    press (onKey (G4, 0.5f), right);
    drag (onKey (D3, 0.5f), right);
    // Only G4's latch reaches the queue; dragging to D3 with the right button sends nothing.
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { G4, 102 } }));

    // A right-click on a latched key unlatches it and sends its note-off.
    press (onKey (C4, 0.5f), right);
    EXPECT_FALSE (keyboard->isLatched (C4));
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { C4, 0 } }));
}

TEST_F (OnScreenKeyboardTest, ClosingReleasesThePressedAndEveryLatchedKey)
{
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    press (onKey (G4, 0.5f), right);
    press (onKey (C4, 0.5f), right);
    press (onKey (E3, 0.5f));
    // Empties the queue so only what destruction sends is checked.
    drain (fifo);

    keyboard.reset();
    // Destruction ends the pressed note first and then the latched notes, here in ascending order.
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { E3, 0 }, { C4, 0 }, { G4, 0 } }));
}

TEST_F (OnScreenKeyboardTest, EngineHoldsTheKeysPlayedOnTheKeyboard)
{
    // Events now go to the processor, so each processed block applies them.
    rebuild (harness.processor->keyboardNotes);
    harness.prepare();
    const std::vector<float> silence ((size_t) harness.blockSize, 0.0f);

    const auto heldInEngine = [&] (int note)
    { return (display().heldNotes[note / 32].load() & (1u << (note % 32))) != 0; };

    press (onKey (C4, 0.5f));
    press (onKey (E4, 0.5f), juce::ModifierKeys::rightButtonModifier);
    harness.run (silence);
    EXPECT_TRUE (heldInEngine (C4));
    EXPECT_TRUE (heldInEngine (E4));
    // The processed block emptied the keyboard's queue.
    EXPECT_EQ (harness.processor->keyboardNotes.getNumReady(), 0);

    // isHeld reflects DisplayState only after tick has copied it.
    keyboard->tick();
    EXPECT_TRUE (keyboard->isHeld (C4));
    EXPECT_TRUE (keyboard->isHeld (E4));
    EXPECT_FALSE (keyboard->isHeld (G4));

    release();
    harness.run (silence);
    EXPECT_FALSE (heldInEngine (C4));
    EXPECT_TRUE (heldInEngine (E4)); // latched keys outlive the button

    // Destroying the keyboard queues E4's note-off, which the next block applies.
    keyboard.reset();
    harness.run (silence);
    EXPECT_FALSE (heldInEngine (E4));
}

TEST_F (OnScreenKeyboardTest, DraggingAcrossALatchedKeyLeavesItsNoteAlone)
{
    const float lowY = 0.9f * kHeight; // below the black keys
    const auto at = [&] (int note) { return juce::Point<float> (keyboard->keyBounds (note).getCentreX(), lowY); };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    press (at (D3), right);
    release();
    drain (fifo);

    // Onto the latched key the previous key stops and nothing starts; off it nothing
    // stops it; the next unlatched key starts as usual.
    press (at (C3));
    drag (at (D3));
    // Dragging onto a latched key ends C3 without sounding D3 again, and leaves no key pressed.
    EXPECT_EQ (keyboard->getPressedNote(), -1);
    drag (at (E3));
    drag (at (D3));
    drag (at (C3));
    release();
    // Leaving D3 sends nothing; E3 and the return to C3 enter at the drag velocity of 102.
    EXPECT_EQ (drain (fifo), (std::vector<Event> { { C3, 127 }, { C3, 0 }, { E3, 102 }, { E3, 0 }, { C3, 102 },
                                                   { C3, 0 } }));
    EXPECT_TRUE (keyboard->isLatched (D3));

    // Through the engine: exactly the latched note stays held and the synth keeps sounding.
    rebuild (harness.processor->keyboardNotes);
    harness.set ("gate", -90.0f);
    harness.set ("synthBlend", 1.0f);
    harness.set ("attack", 1.0f);
    harness.set ("release", 10.0f);
    harness.prepare();
    const std::vector<float> silence ((size_t) harness.blockSize, 0.0f);

    press (at (D3), right);
    release();
    harness.run (silence);
    press (at (E3));
    drag (at (D3));
    harness.run (silence);
    drag (at (C3));
    harness.run (silence);
    release();
    for (int block = 0; block < 10; ++block) // the released keys fade out
        harness.run (silence);

    // Across all 128 notes only D3 remains held.
    for (int note = 0; note < 128; ++note)
    {
        const bool held = (display().heldNotes[(size_t) (note / 32)].load() & (1u << (note % 32))) != 0;
        EXPECT_EQ (held, note == D3) << "note " << note;
    }
    // One voice is active, and with silent input the output still rises above 0.01, from the
    // latched note.
    EXPECT_EQ (display().activeVoices.load(), 1);
    const auto out = harness.run (silence);
    EXPECT_GT (*std::max_element (out.left.begin(), out.left.end()), 0.01f);
}

TEST_F (OnScreenKeyboardTest, TickReadsSungTargetAndLayerNotes)
{
    struct Case
    {
        bool hasPitch;
        float pitchHz, target, layerA, layerB;
        int sung, expectedTarget, expectedA, expectedB;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sung note is 69 + 12 log2 (f / 440) rounded: 452 Hz is +0.466 semitones, still 69, and
    // 454 Hz is +0.542, giving 70. The target drops to the whole note below (60.9 to 60, 59.99 to
    // 59) while layers round (63.6 to 64, 55.4 to 55). A pitch of 0 Hz, NaN and infinite values
    // give -1.
    const Case cases[] = {
        { true, 440.0f, 60.9f, 63.6f, -1.0f, 69, 60, 64, -1 },
        { true, 452.0f, 61.0f, 52.0f, 55.4f, 69, 61, 52, 55 },  // +46 cents is still A4
        { true, 454.0f, 61.0f, 52.0f, 55.4f, 70, 61, 52, 55 },  // +54 cents is A#4
        { false, 440.0f, -1.0f, -1.0f, -1.0f, -1, -1, -1, -1 }, // no pitch, no sung note
        { true, 0.0f, 59.99f, -1.0f, 72.0f, -1, 59, -1, 72 },
        { true, nan, nan, nan, std::numeric_limits<float>::infinity(), -1, -1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        display().hasPitch = c.hasPitch;
        display().pitchHz = c.pitchHz;
        display().targetNote = c.target;
        display().layerNote[0] = c.layerA;
        display().layerNote[1] = c.layerB;
        keyboard->tick();
        EXPECT_EQ (keyboard->getSungNote(), c.sung) << c.pitchHz;
        EXPECT_EQ (keyboard->getTargetNote(), c.expectedTarget) << c.target;
        EXPECT_EQ (keyboard->getLayerNote (0), c.expectedA) << c.layerA;
        EXPECT_EQ (keyboard->getLayerNote (1), c.expectedB) << c.layerB;
    }
}

TEST_F (OnScreenKeyboardTest, RepaintsOnlyWhenAShownNoteChanges)
{
    // JUCE passes repaints to a cached image only for a visible component.
    keyboard->setVisible (true);
    RepaintCounter* counter = new RepaintCounter (*keyboard);
    keyboard->setCachedComponentImage (counter); // the keyboard owns it now

    const auto repaintsAfterTick = [&]
    {
        const int before = counter->count;
        keyboard->tick();
        return counter->count - before;
    };

    EXPECT_EQ (repaintsAfterTick(), 0); // nothing shown yet, nothing changed

    // Key, scale and note switches alone do not repaint.
    setParameter ("rootNote", 5.0f);
    setParameter ("scale", 2.0f);
    setParameter ("noteD", 0.0f);
    EXPECT_EQ (repaintsAfterTick(), 0);

    // After each change one tick repaints once if a shown note changed; a second tick with nothing
    // new repaints nothing.
    const std::vector<std::function<void()>> noteChanges = {
        [&] { display().heldNotes[1] = 1u << (C4 % 32); },
        [&] { display().heldNotes[3] = 1u << 31; }, // a held note off the keys still counts
        [&] { display().hasPitch = true; display().pitchHz = 261.63f; },
        [&] { display().pitchHz = 262.5f; }, // the same nearest note
        [&] { display().targetNote = 62.0f; },
        [&] { display().targetNote = 62.7f; }, // the same whole note
        [&] { display().layerNote[0] = 67.0f; },
        [&] { display().layerNote[1] = 71.0f; },
        [&] { display().hasPitch = false; },
    };
    // 261.63 Hz is C4 and 262.5 Hz still rounds to C4, so it costs no repaint; target 62.7 drops
    // to the same whole note 62.
    const int expected[] = { 1, 1, 1, 0, 1, 0, 1, 1, 1 };

    for (size_t i = 0; i < noteChanges.size(); ++i)
    {
        noteChanges[i]();
        EXPECT_EQ (repaintsAfterTick(), expected[i]) << "change " << i;
        EXPECT_EQ (repaintsAfterTick(), 0) << "change " << i << " again";
    }

    // Mouse actions repaint by themselves.
    int before = counter->count;
    press (onKey (C3, 0.5f));
    EXPECT_GT (counter->count, before);
    before = counter->count;
    release();
    EXPECT_GT (counter->count, before);
}

TEST_F (OnScreenKeyboardTest, KeysShowHeldSungLayerAndPressedNotesInTheirColours)
{
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        int note;
        juce::Colour expected;
    };
    // Sets the note's bit and clears the rest of its word.
    const auto heldOnly = [&] (int note) { display().heldNotes[note / 32] = 1u << (note % 32); };
    // Sung (accent) wins over held, pressed or latched (accent2), which in turn win over layer
    // (accent3); 329.63 Hz is E4.
    const Case cases[] = {
        { "plain white key", [] {}, D3, Palette::whiteKey },
        { "plain black key", [] {}, Cs3, Palette::blackKey },
        { "held", [&] { heldOnly (E4); }, E4, Palette::accent2 },
        { "held black", [&] { heldOnly (Cs3); }, Cs3, Palette::accent2 },
        { "pressed", [&] { press (onKey (G4, 0.5f)); }, G4, Palette::accent2 },
        { "latched", [&] { press (onKey (C4, 0.5f), juce::ModifierKeys::rightButtonModifier); }, C4,
          Palette::accent2 },
        { "layer", [&] { display().layerNote[1] = (float) D3; }, D3, Palette::accent3 },
        { "held and layer", [&] { heldOnly (D3); display().layerNote[0] = (float) D3; }, D3, Palette::accent2 },
        { "sung and held", [&] { heldOnly (E4); display().hasPitch = true; display().pitchHz = 329.63f; }, E4,
          Palette::accent },
        { "sung and layer",
          [&] { display().layerNote[0] = (float) E4; display().hasPitch = true; display().pitchHz = 329.63f; }, E4,
          Palette::accent },
    };

    for (const auto& c : cases)
    {
        // A fresh keyboard per case drops the keys pressed or latched in the previous case; the
        // shared DisplayState is cleared by hand.
        rebuild (fifo);
        for (auto& word : display().heldNotes)
            word = 0;
        display().hasPitch = false;
        display().layerNote[0] = display().layerNote[1] = -1.0f;

        c.setUp();
        // tick copies the prepared state in before painting.
        keyboard->tick();
        EXPECT_TRUE (coloursClose (bodyColour (render(), c.note), c.expected)) << c.what;
    }
}

TEST_F (OnScreenKeyboardTest, KeysOutsideTheScaleOrSwitchedOffAreDarkened)
{
    const auto darkWhite = Palette::whiteKey.darker (0.12f);
    // White and black keys are darkened by different amounts.
    const auto darkBlack = Palette::blackKey.darker (0.2f);

    // Chromatic with every note on: nothing is darkened.
    auto image = render();
    for (int n = KeyboardDisplay::lowestNote; n <= KeyboardDisplay::highestNote; ++n)
    {
        const bool black = keyboard->keyBounds (n).getHeight() < (float) kHeight;
        EXPECT_TRUE (coloursClose (bodyColour (image, n), black ? Palette::blackKey : Palette::whiteKey)) << n;
    }

    // D major: C and F are out (naturals), C# and F# in; D# is out.
    setParameter ("rootNote", 2.0f);
    setParameter ("scale", 1.0f);
    // No tick is needed: scale parameters are read when painting.
    image = render();
    // 60 and 65 are C and F, 61 and 66 are C# and F#, 63 is D#.
    EXPECT_TRUE (coloursClose (bodyColour (image, C4), darkWhite));
    EXPECT_TRUE (coloursClose (bodyColour (image, 65), darkWhite));
    EXPECT_TRUE (coloursClose (bodyColour (image, 61), Palette::blackKey));
    EXPECT_TRUE (coloursClose (bodyColour (image, 66), Palette::blackKey));
    EXPECT_TRUE (coloursClose (bodyColour (image, 63), darkBlack));
    EXPECT_TRUE (coloursClose (bodyColour (image, E4), Palette::whiteKey));

    // A note switch that is off darkens its pitch class in every octave.
    setParameter ("noteE", 0.0f);
    image = render();
    // Every E on the keyboard: 40, 52, 64, 76 and 88.
    for (int n = 40; n <= 88; n += 12)
        EXPECT_TRUE (coloursClose (bodyColour (image, n), darkWhite)) << n;
}

TEST_F (OnScreenKeyboardTest, TargetMarkAndRootDotAreDrawn)
{
    setParameter ("rootNote", 7.0f); // G
    display().targetNote = (float) E4;
    // The target mark comes from the ticked state, the root dots from the parameter.
    keyboard->tick();
    const auto image = render();

    const auto markAt = [&] (int note)
    { return image.getPixelAt ((int) keyboard->keyBounds (note).getCentreX(), 3); };
    EXPECT_TRUE (coloursClose (markAt (E4), Palette::accent));
    EXPECT_FALSE (coloursClose (markAt (D3), Palette::accent, 40));

    // Root dots sit above the octave labels on every G; S = 6 on this size.
    const auto dotAt = [&] (int note)
    {
        const auto key = keyboard->keyBounds (note);
        // 14 px above the bottom for the octave label, then S = 6 more.
        return image.getPixelAt ((int) key.getCentreX(), (int) (key.getBottom() - 14.0f - 6.0f));
    };
    // Every G on the keyboard, 43 to 91.
    for (int g = 43; g <= 91; g += 12)
        EXPECT_TRUE (coloursClose (dotAt (g), Palette::accent, 20)) << g;
    EXPECT_FALSE (coloursClose (dotAt (E4), Palette::accent, 40));
}

TEST_F (OnScreenKeyboardTest, PaintsWithoutDataOrSize)
{
    // NaN, infinite and far out-of-range values go through tick and painting.
    display().targetNote = std::numeric_limits<float>::quiet_NaN();
    display().pitchHz = std::numeric_limits<float>::infinity();
    display().hasPitch = true;
    display().layerNote[0] = -1.0e9f;
    display().layerNote[1] = 1.0e9f;
    keyboard->tick();

    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (3, 2), juce::Point<int> (36, 5) })
    {
        keyboard->setSize (size.x, size.y);
        // The image is larger than any of the sizes tried.
        juce::Image image (juce::Image::ARGB, 64, 16, true);
        juce::Graphics g (image);
        keyboard->paintEntireComponent (g, true);
        // Any non-empty size puts key 36 at the origin; an empty size has no keys at all.
        EXPECT_EQ (keyboard->noteAt ({ 0.0f, 0.0f }), size.x > 0 && size.y > 0 ? 36 : -1);
    }
}

TEST_F (OnScreenKeyboardTest, SnapshotInEverySkin)
{
    const auto directory = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (directory.createDirectory());

    // One PNG per skin is written for viewing; nothing compares them.
    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        applySkin (skin);
        // Rebuilt after each skin change, which also releases the previous pass's pressed and
        // latched keys into the fifo.
        rebuild (fifo);

        setParameter ("rootNote", 2.0f); // D major, F# switched off
        setParameter ("scale", 1.0f);
        setParameter ("noteFs", 0.0f);
        display().heldNotes[1] = 1u << (C4 % 32); // C4, E4 and G4 held
        display().heldNotes[2] = (1u << (E4 % 32)) | (1u << (G4 % 32));
        display().hasPitch = true;
        // 293.66 Hz is D4.
        display().pitchHz = 293.66f; // D4 sung
        display().targetNote = (float) E4;
        display().layerNote[0] = 69.0f;
        display().layerNote[1] = 57.0f;
        keyboard->tick();
        // C#3 is latched and E3 left pressed, so both states appear in the picture.
        press (onKey (Cs3, 0.5f), juce::ModifierKeys::rightButtonModifier);
        press (onKey (E3, 0.8f));

        juce::Image image (juce::Image::ARGB, kWidth + 40, kHeight + 40, true);
        {
            juce::Graphics g (image);
            g.fillAll (Palette::panel);
            // Leaves a 20 px margin around the keyboard.
            g.setOrigin (20, 20);
            keyboard->paintEntireComponent (g, true);
        }

        auto file = directory.getChildFile ("keyboard-skin-" + juce::String (skin) + ".png");
        // The old file is removed first because FileOutputStream appends to an existing file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, stream));

        // Restores Chromatic with F# switched on before the next pass sets its own values.
        setParameter ("rootNote", 0.0f);
        setParameter ("scale", 0.0f);
        setParameter ("noteFs", 1.0f);
    }
}

} // namespace
} // namespace kestralum
