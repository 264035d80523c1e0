#pragma once

#include "engine/DisplayState.h"
#include "ui/Animated.h"
#include "ui/CachedLayer.h"
#include "ui/ParameterLookup.h"
#include "ui/ScopeRing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kestralum
{

// The circular tuning display: a ring of the twelve pitch classes coloured by key
// and scale, a needle at the sung pitch, a triangle at the output note, a sphere
// that moves with the processed sound, arcs for correction and input level, LFO
// dots, and the sung note's name, frequency, cents and target.
class CircularDisplay : public juce::Component,
                        public juce::SettableTooltipClient,
                        public Animated
{
public:
    static constexpr int numSamples = 512;
    static constexpr int outlinePoints = 96;

    CircularDisplay (const DisplayState& state, juce::AudioProcessorValueTreeState& parameters,
                     const ScopeRing& outputRing);

    void tick() override;
    void paint (juce::Graphics& g) override;

    // "C4" for note 60; "--" for a negative note.
    static juce::String noteName (int note);
    // Angle of a note's pitch class on the ring: C at 12 o'clock, clockwise.
    static float noteAngle (float note) noexcept;
    // Angle 0 at 12 o'clock, growing clockwise, as juce::Path::addCentredArc counts.
    static juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle) noexcept;
    // Text with a dark halo, readable over the sphere, centred on the point.
    static void drawHaloText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                              juce::Point<float> centre, juce::Colour colour);

    // The three text lines as painted: note name, frequency and cents, target (may be empty).
    juce::String getNoteText() const;
    juce::String getDetailText() const;
    juce::String getTargetText() const;

    float getSmoothedNote() const noexcept { return smoothedNote; }
    float getPresence() const noexcept { return presence; }
    float getInputLevel() const noexcept { return inputLevel; }
    float getOutputLevel() const noexcept { return outputLevel; }

private:
    bool isPitchShown() const noexcept;
    float readParameter (const char* id) const;
    void paintRing (juce::Graphics& g, juce::Point<float> centre, float ringR, float labelR);
    void paintSphere (juce::Graphics& g, juce::Point<float> centre, float sphereR);
    void paintGlass (juce::Graphics& g, juce::Point<float> centre, float sphereR);

    // The sphere's size, as the formant and character settings make it.
    struct SphereShape
    {
        float sphereR, base, cf, ca;
    };

    SphereShape getSphereShape (float sphereR) const;
    // Radius of the sphere's outline at point k of 96, clamped to the sphere.
    float sphereRadiusAt (const SphereShape& shape, int k) const noexcept;
    CachedLayer::Key describeRing() const;
    void paintMarkers (juce::Graphics& g, juce::Point<float> centre, float ringR, float sphereR, float m);
    std::array<float, 17> describeOutside() const;
    juce::Rectangle<int> getSphereArea() const;
    void repaintSphereRing (float innerRadius, float outerRadius);

    const DisplayState* state;
    ParameterLookup parameters;
    const ScopeRing* outputRing;
    float samples[numSamples] {};
    float smoothedNote = -1.0f;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float rotation = 0.0f;
    float presence = 0.0f;
    float targetNote = -1.0f;
    float pitchHz = 0.0f;
    float outputNote = -1.0f;
    bool hasPitch = false;
    // Everything outside the sphere as the last full repaint showed it; while it stays
    // the same only the moving sphere is repainted.
    std::array<float, 17> shownOutside {};
    float sphereRadiusShown = 0.0f; // largest radius of the outline at the last tick
    float sphereInnerShown = 0.0f;  // smallest radius of the outline at the last tick
    std::array<float, outlinePoints + 1> shownOutline {}; // the outline's radii and the rotation at the last tick
    std::array<float, 6> shownRestingKey {};              // what the outline at rest was worked out from
    CachedLayer ringLayer, glassLayer;
    CachedLayer textLayers[3];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircularDisplay)
};

} // namespace kestralum
