#pragma once

#include "engine/DisplayState.h"
#include "engine/common/NoteEventFifo.h"
#include "ui/Animated.h"
#include "ui/ParameterLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace kestralum
{

// Five-octave piano keyboard, C2 to C7. A left click plays a key, a right click
// (or Ctrl-click) latches it; it shows the scale, the held, sung, target and
// layer notes. Notes reach the engine only through the note queue.
class KeyboardDisplay : public juce::Component,
                        public juce::SettableTooltipClient,
                        public Animated
{
public:
    static constexpr int lowestNote = 36;
    static constexpr int highestNote = 96;

    KeyboardDisplay (const DisplayState& displayState, juce::AudioProcessorValueTreeState& parameterTree,
                     NoteEventFifo& noteQueue);
    ~KeyboardDisplay() override;

    // Bounds of a key in this component's coordinates (36 white keys across the width).
    juce::Rectangle<float> keyBounds (int note) const;

    // The key under a point, black keys first; -1 when there is none.
    int noteAt (juce::Point<float> position) const;

    // Plays a key with the left button: stops the previous one first.
    void startNote (int note, float velocity);
    void stopNote();

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Repaints only when a shown note changes: held, sung, target or layer notes.
    void tick() override;

    int getPressedNote() const noexcept { return pressedNote; }
    int getSungNote() const noexcept { return sungNote; }
    int getTargetNote() const noexcept { return targetNote; }
    int getLayerNote (int layer) const noexcept { return layerNote[layer & 1]; }
    bool isLatched (int note) const noexcept { return note >= 0 && note < 128 && latched[note]; }
    bool isHeld (int note) const noexcept;

private:
    void paintKey (juce::Graphics& g, int note, int root, int scale, const bool* noteSwitchOn) const;
    float readParameter (const char* id, float fallback) const;

    const DisplayState* state;
    ParameterLookup parameters;
    NoteEventFifo* notes;

    std::array<std::uint32_t, 4> heldNotes {};
    int pressedNote = -1;
    int sungNote = -1;
    int targetNote = -1;
    int layerNote[2] { -1, -1 };
    bool latched[128] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardDisplay)
};

} // namespace kestralum
