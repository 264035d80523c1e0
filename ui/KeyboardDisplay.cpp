/*
 * Runs an on-screen keyboard that turns mouse presses into note events in the NoteEventFifo, with
 * a velocity of 0 meaning note off. The left button plays one note at a time, tracked in
 * pressedNote. The right button or Ctrl toggles a note in latched, which holds it. tick() polls
 * DisplayState for held, sung, target and layer notes and repaints on change. paint() shades each
 * key by scale membership, from the rootNote, scale and note-switch parameters, and by that live
 * state. The destructor releases the pressed note and every latched note.
 */
#include "ui/KeyboardDisplay.h"

#include "engine/pitch/ScaleTables.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

#include <cmath>

namespace kestralum
{

namespace
{
    // Gives each pitch class the index of its white key in the octave (0 to 6); a black key shares
    // the index of the white key below it.
    constexpr int whiteIndex[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };

    constexpr const char* noteSwitchIds[12] = { "noteC",  "noteCs", "noteD",  "noteDs", "noteE",  "noteF",
                                                "noteFs", "noteG",  "noteGs", "noteA",  "noteAs", "noteB" };

    // For example, -1 mod 12 gives 11 rather than -1.
    int positiveModulo (int value, int divisor) noexcept { return ((value % divisor) + divisor) % divisor; }

    // Rounds toward negative infinity, so -1 / 12 gives -1 where plain division gives 0.
    int floorDivide (int value, int divisor) noexcept
    {
        return (value - positiveModulo (value, divisor)) / divisor;
    }

    bool isBlackKey (int note) noexcept
    {
        switch (positiveModulo (note, 12))
        {
            case 1: case 3: case 6: case 8: case 10: return true;
            default: return false;
        }
    }

    // The octave labels use the product's typeface directly; Open Sans stands in,
    // as in the rest of the interface, where Segoe UI is not installed.
    juce::Font octaveLabelFont()
    {
        // The lambda runs once, so the typeface lists are searched only on first use.
        static const auto face = []
        {
            const auto names = juce::Font::findAllTypefaceNames();

            // Segoe UI is chosen when it is installed or when Open Sans is absent.
            if (names.contains ("Segoe UI") || ! names.contains ("Open Sans"))
                return std::make_pair (juce::String ("Segoe UI Semibold"), juce::String ("Regular"));

            const auto styles = juce::Font::findAllTypefaceStyles ("Open Sans");
            return std::make_pair (juce::String ("Open Sans"), juce::String (styles.contains ("Semibold") ? "Semibold"
                                                                                                           : "Bold"));
        }();

        return juce::Font (face.first, face.second, 9.5f);
    }

    // A display value that is not a finite note shows as no note.
    int noteOrNone (float value, bool truncate) noexcept
    {
        // Values from -1 to 1000 pass. Truncation turns 60.7 into 60, while rounding gives 61.
        if (! std::isfinite (value) || value < -1.0f || value > 1000.0f)
            return -1;
        return truncate ? (int) value : juce::roundToInt (value);
    }
} // namespace

KeyboardDisplay::KeyboardDisplay (const DisplayState& displayState, juce::AudioProcessorValueTreeState& parameterTree,
                                  NoteEventFifo& noteQueue)
    : state (&displayState), parameters (parameterTree), notes (&noteQueue)
{
    setTitle ("Keyboard");
    setDescription ("On-screen keyboard. Click to play notes.");
    setTooltip (tr ("Click a key to play it, right-click to hold it for chords. The voice sings the held keys."));
}

KeyboardDisplay::~KeyboardDisplay()
{
    // Nothing may hang in the engine once the keyboard is gone.
    stopNote();

    // Latched notes are released with velocity 0, the same way stopNote releases a note.
    for (int n = 0; n < 128; ++n)
        if (latched[n])
            notes->push (n, 0.0f);
}

juce::Rectangle<float> KeyboardDisplay::keyBounds (int note) const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // 36 white keys fit across the width. Note 36 maps to white index 0 + 7·3 − 21 = 0, the left
    // edge.
    const float kw = w / 36.0f;

    if (isBlackKey (note))
    {
        const int below = note - 1;
        // The black key sits on the right edge of the white key below it, shifted back by 0.31 kw
        // so it is centred on the seam. For note 37, 1·kw − 0.31 kw = 0.69 kw.
        const float left = (float) (7 * floorDivide (below, 12) + whiteIndex[positiveModulo (below, 12)] - 20) * kw
                           - 0.31f * kw;
        return { left, 0.0f, 0.62f * kw, 0.6f * h };
    }

    const float left = (float) (whiteIndex[positiveModulo (note, 12)] + 7 * floorDivide (note, 12) - 21) * kw;
    return { left, 0.0f, kw, h };
}

int KeyboardDisplay::noteAt (juce::Point<float> position) const
{
    // Black keys are tested first because they overlap the top of the white keys. Returns -1 when
    // no key is hit.
    for (int pass = 0; pass < 2; ++pass)
        for (int n = lowestNote; n <= highestNote; ++n)
            if (isBlackKey (n) == (pass == 0) && keyBounds (n).contains (position))
                return n;

    return -1;
}

bool KeyboardDisplay::isHeld (int note) const noexcept
{
    // The 128 notes are packed into four 32-bit words; note 70 is bit 6 of word 2.
    return note >= 0 && note < 128 && (heldNotes[(size_t) (note / 32)] & (1u << (note % 32))) != 0;
}

void KeyboardDisplay::startNote (int note, float velocity)
{
    // Re-entering the same key does nothing, so a drag within one key does not retrigger it.
    // Stopping first keeps only one mouse note sounding.
    if (note == pressedNote)
        return;

    stopNote();

    if (note >= 0)
    {
        pressedNote = note;
        notes->push (note, velocity);
        repaint();
    }
}

void KeyboardDisplay::stopNote()
{
    if (pressedNote >= 0)
    {
        notes->push (pressedNote, 0.0f);
        pressedNote = -1;
        repaint();
    }
}

void KeyboardDisplay::mouseDown (const juce::MouseEvent& event)
{
    const int n = noteAt (event.position);
    if (n < 0)
        return;

    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
    {
        // The latch toggle sends 0.8 for on and 0 for off, and leaves pressedNote untouched.
        latched[n] = ! latched[n];
        notes->push (n, latched[n] ? 0.8f : 0.0f);
        repaint();
        return;
    }

    if (latched[n])
        return;

    const auto key = keyBounds (n);
    // Velocity rises from 0.2 at the key's top. A click halfway down gives 0.5 + 0.2 = 0.7, and
    // anything past 80% clamps to 1.
    const float velocity = juce::jlimit (0.2f, 1.0f, (event.position.y - key.getY()) / key.getHeight() + 0.2f);
    startNote (n, velocity);
}

void KeyboardDisplay::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
        return;

    const int n = noteAt (event.position);
    if (n < 0 || n == pressedNote)
        return;

    // A latched key belongs to its latch: the drag leaves it alone, so the key it came
    // from stops and nothing new starts until the drag reaches an unlatched key.
    if (latched[n])
        stopNote();
    else
        startNote (n, 0.8f);
}

void KeyboardDisplay::mouseUp (const juce::MouseEvent&)
{
    stopNote();
}

void KeyboardDisplay::tick()
{
    std::array<std::uint32_t, 4> held {};
    for (size_t i = 0; i < held.size(); ++i)
        held[i] = state->heldNotes[i].load();

    const float pitchHz = state->pitchHz.load();
    int sung = -1;
    if (state->hasPitch.load() && pitchHz > 0.0f && std::isfinite (pitchHz))
        sung = juce::roundToInt (12.0f * std::log2 (std::max (pitchHz, 1.0f) / 440.0f) + 69.0f);

    const int target = noteOrNone (state->targetNote.load(), true);
    const int layerA = noteOrNone (state->layerNote[0].load(), false);
    const int layerB = noteOrNone (state->layerNote[1].load(), false);

    if (held == heldNotes && sung == sungNote && target == targetNote && layerA == layerNote[0]
        && layerB == layerNote[1])
        return;

    heldNotes = held;
    sungNote = sung;
    targetNote = target;
    layerNote[0] = layerA;
    layerNote[1] = layerB;
    repaint();
}

float KeyboardDisplay::readParameter (const char* id, float fallback) const
{
    return parameters.read (id, fallback);
}

void KeyboardDisplay::paint (juce::Graphics& g)
{
    // The root is wrapped into 0..11 and the scale clamped to 0..12 before it indexes kScaleMasks.
    const int root = positiveModulo ((int) readParameter ("rootNote", 0.0f), 12);
    const int scale = juce::jlimit (0, 12, (int) readParameter ("scale", 0.0f));

    bool noteSwitchOn[12];
    // With 1.0 as the fallback, a switch counts as on when its value is above 0.5.
    for (int pc = 0; pc < 12; ++pc)
        noteSwitchOn[pc] = readParameter (noteSwitchIds[pc], 1.0f) > 0.5f;

    for (int n = lowestNote; n <= highestNote; ++n)
        if (! isBlackKey (n))
            paintKey (g, n, root, scale, noteSwitchOn);

    // Black keys are painted after white keys so they sit on top.
    for (int n = lowestNote; n <= highestNote; ++n)
        if (isBlackKey (n))
            paintKey (g, n, root, scale, noteSwitchOn);
}

void KeyboardDisplay::paintKey (juce::Graphics& g, int n, int root, int scale, const bool* noteSwitchOn) const
{
    const bool black = isBlackKey (n);
    const int pc = n % 12;

    auto key = keyBounds (n);
    if (! black)
        key = key.reduced (0.5f, 0.0f);

    const float X = key.getX(), Y = key.getY(), W = key.getWidth(), H = key.getHeight();

    // The pitch class is in the scale when the mask has bit (pc − root) set and its note switch is
    // on. For root D (2) and F# (6), that is bit 4.
    const bool inScale = ((kScaleMasks[scale] >> positiveModulo (pc - root, 12)) & 1) != 0 && noteSwitchOn[pc];
    const bool lit = isHeld (n) || n == pressedNote || latched[n];
    const bool layer = n == layerNote[0] || n == layerNote[1];

    auto top = black ? Palette::blackKeyTop : Palette::whiteKeyTop;
    auto bottom = black ? Palette::blackKey : Palette::whiteKey;
    if (! inScale)
    {
        const float amount = black ? 0.2f : 0.12f;
        top = top.darker (amount);
        bottom = bottom.darker (amount);
    }

    const bool sung = n == sungNote;
    const bool highlighted = sung || lit || layer;
    if (highlighted)
    {
        // The sung note takes priority with accent, then held or latched notes with accent2, then
        // layer notes with accent3.
        const auto highlight = sung ? Palette::accent : (lit ? Palette::accent2 : Palette::accent3);
        top = highlight.brighter (0.5f);
        bottom = highlight;

        // Two translucent rectangles, 7 px and 3.5 px wider on each side, make a glow around the
        // key.
        g.setColour (highlight.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (X - 7.0f, Y, W + 14.0f, H, 4.0f);
        g.fillRoundedRectangle (X - 3.5f, Y, W + 7.0f, H, 4.0f);
    }

    // The body reaches above the component so that only its lower corners are round.
    const float corner = black ? 2.5f : 3.5f;
    const juce::Rectangle<float> body (X, Y - 3.0f, W, H + 3.0f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, Y, bottom, 0.0f, Y + 0.3f * H, false));
    g.fillRoundedRectangle (body, corner);

    if (black)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x38), 0.0f, Y,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0x08), 0.0f, Y + H,
                                                 false));
        // A faint white sheen runs down the middle 64% of the black key.
        g.fillRoundedRectangle (X + 0.18f * W, Y + 3.0f, 0.64f * W, std::max (H - 3.0f - 0.12f * H, 0.0f), 2.0f);
    }
    else if (! highlighted)
    {
        // The shine is transparent at both ends, peaking at 0xb2 white at 70% of the upper 42% of
        // the key.
        juce::ColourGradient shine (juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, Y,
                                    juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, Y + 0.42f * H, false);
        shine.addColour (0.7, juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        g.setGradientFill (shine);
        g.fillRect (X, Y, W, 0.42f * H);
    }

    g.setColour (Palette::blackKey.withAlpha (black ? 0.6f : 0.3f));
    g.drawRoundedRectangle (body, corner, 0.8f);

    if (pc == root)
    {
        // The root marker is 0.35 of the key width, capped at 6 px, and sits higher on white keys.
        const float size = std::min (0.35f * W, 6.0f);
        const float lift = black ? 3.0f : 14.0f;
        g.setColour (Palette::accent);
        g.fillEllipse (X + W / 2.0f - size / 2.0f, Y + H - lift - 1.5f * size, size, size);
    }

    if (n == targetNote)
    {
        g.setColour (Palette::accent);
        // A bar across the top of the key marks the target note.
        g.fillRect (X + 2.0f, Y + 2.0f, W - 4.0f, 3.0f);
    }

    if (pc == 0)
    {
        const float hh = std::max (H - 2.0f, 0.0f);
        const float lh = std::min (hh, 12.0f);
        g.setColour (Palette::blackKey.withAlpha ((juce::uint8) 0x99));
        g.setFont (octaveLabelFont());
        // Octave labels treat note 60 as C4, since 60 / 12 − 1 = 4.
        g.drawText ("C" + juce::String (n / 12 - 1), juce::Rectangle<float> (X + 3.0f, Y + hh - lh,
                                                                            std::max (W - 3.0f, 0.0f), lh),
                    juce::Justification::centredLeft);
    }
}

} // namespace kestralum
