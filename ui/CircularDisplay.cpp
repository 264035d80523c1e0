/*
 * Draws the tuning display: a ring of twelve pitch classes showing key, scale and target, a needle
 * and triangle for sung and corrected pitch, a sphere whose outline follows the recent output
 * audio, and arcs for correction amount and input level. Each tick pulls values from the
 * DisplayState and ScopeRing, smooths them, and chooses what to repaint: a change to anything
 * outside the sphere repaints the whole component, while motion of the sphere alone repaints only
 * a band around it. paint keeps the ring, glass and text lines as CachedLayers keyed on what they
 * show, and draws the sphere and markers live.
 */
#include "ui/CircularDisplay.h"

#include "engine/pitch/ScaleTables.h"
#include "ui/DisplayLevels.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestralum
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Index 0 is C, so note % 12 of a MIDI note number picks its name.
const char* const pitchClassNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Switch parameter IDs in the same order as pitchClassNames; entry i is bit i of the note mask in
// describeOutside.
const char* const noteSwitchIds[12] = { "noteC", "noteCs", "noteD", "noteDs", "noteE", "noteF",
                                        "noteFs", "noteG", "noteGs", "noteA", "noteAs", "noteB" };

// Every term of the sphere's motion repeats after this much rotation, so wrapping
// there changes nothing on screen and keeps the float precise in long sessions.
constexpr float rotationPeriod = 10.0f * twoPi;

// About -80 dBFS: the sound's terms of the outline then move it by less than 1/500 px.
constexpr float restingLevel = 1.0e-4f;

// Angles are radians clockwise from twelve o'clock, as Path arcs use them; butt ends keep the arc
// exactly between from and to.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width,
                juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

// Keeps pointers to the state and the ring, so both must outlive the component.
CircularDisplay::CircularDisplay (const DisplayState& s, juce::AudioProcessorValueTreeState& p, const ScopeRing& ring)
    : state (&s), parameters (p), outputRing (&ring)
{
    setTooltip (tr ("Tuning display: the outer ring shows the key and scale, the needle your sung pitch, the "
                    "triangle the target note. The sphere moves with the processed sound, the arcs show the "
                    "correction and the input level."));
}

// MIDI numbering where 60 is C4: 60 gives "C" plus 60 / 12 - 1 = 4; a negative note means none and
// shows "--".
juce::String CircularDisplay::noteName (int note)
{
    if (note < 0)
        return "--";

    return juce::String (pitchClassNames[note % 12]) + juce::String (note / 12 - 1);
}

// Each semitone is pi/6 clockwise from C at the top; e.g. 69.5 gives 9.5 * pi/6. For a negative
// note fmod keeps the sign.
float CircularDisplay::noteAngle (float note) noexcept
{
    return std::fmod (note, 12.0f) * twoPi / 12.0f;
}

// Angle 0 points up and grows clockwise, because y grows downwards in component coordinates.
juce::Point<float> CircularDisplay::pointOnCircle (juce::Point<float> centre, float radius, float angle) noexcept
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// The text becomes a path so it can first be stroked 3 px wide in translucent background colour,
// giving a halo, and then filled.
void CircularDisplay::drawHaloText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                                    juce::Point<float> centre, juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path path;
    glyphs.createPath (path);

    if (path.isEmpty())
        return;

    // Centres by the glyphs' actual outline rather than by the font's line box.
    const auto offset = centre - path.getBounds().getCentre();
    path.applyTransform (juce::AffineTransform::translation (offset.x, offset.y));

    g.setColour (Palette::background.withAlpha ((juce::uint8) 0x99));
    g.strokePath (path, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.fillPath (path);
}

float CircularDisplay::readParameter (const char* id) const
{
    return parameters.read (id);
}

void CircularDisplay::tick()
{
    outputRing->copyLatest (samples, numSamples);

    float sumOfSquares = 0.0f;

    // Non-finite samples become zero, so one NaN cannot spoil the level or the outline.
    for (auto& s : samples)
    {
        s = finiteOrZero (s);
        sumOfSquares += s * s;
    }

    // The level jumps up to the new RMS at once and otherwise falls by 10% per tick; e.g. 0.01
    // followed by silence drops below restingLevel after 44 ticks.
    outputLevel = std::max (outputLevel * 0.9f, std::sqrt (sumOfSquares / (float) numSamples));

    // The sphere moves with the processed sound. Once the output has faded below what could
    // move its outline by a visible amount, it comes to rest and stops asking for repaints.
    const bool sphereMoves = outputLevel >= restingLevel;

    if (! sphereMoves)
    {
        // Zeroing both gives the resting outline an exact, repeatable shape, so comparing it with
        // shownOutline stops finding changes.
        outputLevel = 0.0f;
        std::fill (std::begin (samples), std::end (samples), 0.0f);
    }

    hasPitch = state->hasPitch.load();
    pitchHz = finiteOrZero (state->pitchHz.load());
    targetNote = state->targetNote.load();
    outputNote = state->outputNote.load();

    // -1 stands for no note everywhere in this class.
    if (! std::isfinite (targetNote))
        targetNote = -1.0f;

    if (! std::isfinite (outputNote))
        outputNote = -1.0f;

    // A peak hold over both input channels, decaying by 12% per tick.
    inputLevel = std::max (inputLevel * 0.88f, std::max (finiteOrZero (state->inputPeak[0].load()),
                                                         finiteOrZero (state->inputPeak[1].load())));

    if (hasPitch && pitchHz > 0.0f)
    {
        // Hz to MIDI note: 440 Hz is 69 and each octave adds 12; e.g. 220 Hz gives 57.
        float note = 12.0f * std::log2 (std::max (pitchHz, 1.0f) / 440.0f) + 69.0f;

        // Small moves are smoothed half-way; a jump to another note is taken at once.
        if (smoothedNote >= 0.0f && std::abs (note - smoothedNote) <= 3.0f)
            note = smoothedNote + 0.5f * (note - smoothedNote);

        // Example: from 60.0, a reading of 60.4 stores 60.2, while a reading of 64.0 (more than 3
        // away) is stored as it is.
        smoothedNote = note;
        // presence reaches 1 after four pitched ticks and decays by 10% per unpitched tick; it
        // fades the needle, target and texts in and out.
        presence = std::min (presence + 0.25f, 1.0f);
    }
    else
    {
        presence *= 0.9f;
    }

    // Turns by at least 0.03 per tick, faster with a louder output.
    if (sphereMoves)
        rotation = std::fmod (rotation + outputLevel * 0.08f + 0.03f, rotationPeriod);

    // The sphere turns while there is sound; the ring, markers and texts only move with what they show.
    const float sphereR = std::min ((float) getWidth(), (float) getHeight()) / 2.0f - 44.0f;
    const auto shape = getSphereShape (sphereR);
    // Starts from the radii shown last, so a resting sphere whose key has not changed keeps them.
    float radius = sphereRadiusShown;
    float inner = sphereInnerShown;
    bool sphereChanged = false;

    // At rest the outline follows only from its shape and the rotation.
    const std::array<float, 6> restingKey { sphereMoves ? 1.0f : 0.0f, sphereR, shape.base, shape.cf, shape.ca, rotation };

    // A moving sphere recomputes its outline every tick; a resting one only when its size, shape
    // parameters or rotation differ from what was last computed.
    if (sphereMoves || restingKey != shownRestingKey)
    {
        std::array<float, outlinePoints + 1> outline {};
        radius = 0.0f;
        inner = 0.0f;

        // Below 2 the clamp range in sphereRadiusAt is empty, so the radii stay zero.
        if (sphereR > 2.0f)
        {
            inner = sphereR;

            for (int k = 0; k < outlinePoints; ++k)
            {
                const float r = sphereRadiusAt (shape, k);
                outline[(size_t) k] = r;
                radius = std::max (radius, r);
                inner = std::min (inner, r);
            }
        }

        // The echo turns with the rotation even where the outline looks the same.
        outline[outlinePoints] = rotation;
        // Compares all outline radii and the rotation with the previous outline.
        sphereChanged = outline != shownOutline;
        shownOutline = outline;
        shownRestingKey = restingKey;
    }

    // Keeps the previous frame's radii, because the repainted band must cover both the old and the
    // new outline.
    const float previousRadius = std::exchange (sphereRadiusShown, radius);
    const float previousInner = std::exchange (sphereInnerShown, inner);
    const auto outside = describeOutside();

    // describeOutside holds everything drawn outside the sphere; any difference repaints the whole
    // component, which already covers the sphere.
    if (outside != shownOutside)
    {
        shownOutside = outside;
        repaint();
        return;
    }

    if (! sphereChanged)
        return;

    // Only the sphere moved. Within 0.9 of its smallest radius, before and now, both the
    // sphere and its scaled echo cover every pixel alike, so only the ring outside that
    // changes, out to its largest radius with room for the outline's stroke and smoothing.
    repaintSphereRing (0.9f * std::min (inner, previousInner) - 2.0f, std::max (radius, previousRadius) + 2.5f);
}

// Repaints the band between the two radii as 12 horizontal strips, each clipped to the sphere area
// and split into left and right pieces where it crosses the inner disc.
void CircularDisplay::repaintSphereRing (float innerRadius, float outerRadius)
{
    // Horizontal strips that each leave out the part of the inner disc they fully cross.
    constexpr int strips = 12;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto limit = getSphereArea();
    // The strips together cover -outerRadius to +outerRadius vertically.
    const float stripHeight = 2.0f * outerRadius / (float) strips;

    const auto repaintPart = [&] (float left, float right, float top)
    {
        const auto part = juce::Rectangle<float> (centre.x + left, centre.y + top, right - left, stripHeight)
                              .getSmallestIntegerContainer()
                              .getIntersection (limit);

        if (! part.isEmpty())
            repaint (part);
    };

    for (int i = 0; i < strips; ++i)
    {
        const float top = -outerRadius + (float) i * stripHeight;
        const float bottom = top + stripHeight;
        // nearest gives the widest chord of the outer circle within the strip and farthest the
        // narrowest chord of the inner circle, so the skipped middle lies inside the inner disc on
        // every row; e.g. outer 100, inner 60, strip -50 to -33.3: outerHalf 94.3, innerHalf 33.2.
        const float nearest = top < 0.0f && bottom > 0.0f ? 0.0f : std::min (std::abs (top), std::abs (bottom));
        const float farthest = std::max (std::abs (top), std::abs (bottom));
        const float outerHalf = std::sqrt (std::max (0.0f, outerRadius * outerRadius - nearest * nearest));
        const float innerHalf = innerRadius > farthest ? std::sqrt (innerRadius * innerRadius - farthest * farthest) : 0.0f;

        // A gap of a pixel or less is not worth two rectangles.
        if (innerHalf > 1.0f)
        {
            repaintPart (-outerHalf, -innerHalf, top);
            repaintPart (innerHalf, outerHalf, top);
        }
        else
        {
            repaintPart (-outerHalf, outerHalf, top);
        }
    }
}

// A snapshot of every value that affects the ring, markers, texts and size; tick compares it with
// the last snapshot.
std::array<float, 17> CircularDisplay::describeOutside() const
{
    // Rounds an alpha to the byte actually drawn, so presence changes too small to alter a pixel
    // do not force a repaint.
    const auto alphaByte = [] (float v) { return (float) juce::Colours::black.withAlpha (v).getAlpha(); };

    float noteSwitches = 0.0f;

    // Packs the switches into a 12-bit mask, bit i for pitch class i.
    for (int i = 0; i < 12; ++i)
        if (readParameter (noteSwitchIds[i]) > 0.5f)
            noteSwitches += (float) (1 << i);

    const bool pitchShown = isPitchShown();

    return { readParameter ("rootNote"),
             readParameter ("scale"),
             noteSwitches,
             targetNote,
             alphaByte (presence * 0.25f),
             alphaByte (presence),
             pitchShown ? 1.0f : 0.0f,
             presence > 0.05f ? 1.0f : 0.0f,
             presence > 0.02f ? smoothedNote : -1.0f,
             outputNote,
             pitchShown ? pitchHz : 0.0f,
             readParameter ("correction"),
             readParameter ("lfo1Dest") >= 0.5f ? finiteOrZero (state->lfoPhase[0].load()) : -1.0f,
             readParameter ("lfo2Dest") >= 0.5f ? finiteOrZero (state->lfoPhase[1].load()) : -1.0f,
             std::clamp ((displayDecibels (inputLevel) + 60.0f) / 60.0f, 0.0f, 1.0f),
             (float) getWidth(),
             (float) getHeight() };
}

juce::Rectangle<int> CircularDisplay::getSphereArea() const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The same sphere radius as paint uses: m/2 - 11 for the ring, less 33.
    const float sphereR = std::min (w, h) / 2.0f - 44.0f;

    // The sphere, its outline and the glass rim stay within sphereR + 0.5 of the centre.
    return juce::Rectangle<float> (w / 2.0f - sphereR - 2.0f, h / 2.0f - sphereR - 2.0f, 2.0f * sphereR + 4.0f,
                                   2.0f * sphereR + 4.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

bool CircularDisplay::isPitchShown() const noexcept
{
    return presence > 0.05f && smoothedNote > 0.0f;
}

juce::String CircularDisplay::getNoteText() const
{
    // The label shows the nearest whole note.
    return isPitchShown() ? noteName ((int) std::lround (smoothedNote)) : juce::String ("--");
}

juce::String CircularDisplay::getDetailText() const
{
    if (! isPitchShown())
        return tr ("NO PITCH");

    // Distance from the nearest semitone in cents; e.g. 60.23 gives +23 ct and 59.8 gives -20 ct.
    const float cents = (smoothedNote - (float) std::lround (smoothedNote)) * 100.0f;
    return juce::String (pitchHz, 1) + " Hz   " + (cents >= 0.0f ? "+" : "") + juce::String (std::lround (cents))
           + " ct";
}

juce::String CircularDisplay::getTargetText() const
{
    if (! isPitchShown() || targetNote < 0.0f)
        return {};

    // The cast truncates a fractional target note.
    return tr ("TARGET") + " " + noteName ((int) targetNote);
}

void CircularDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float m = std::min (w, h);
    const juce::Point<float> centre (w / 2.0f, h / 2.0f);

    // Example: m 300 gives a ring radius of 139, labels at 121 and a sphere radius of 106.
    const float ringR = m / 2.0f - 11.0f;
    const float labelR = ringR - 18.0f;
    const float sphereR = ringR - 33.0f;

    // Too small to hold the ring: nothing sensible to draw.
    if (ringR <= 0.0f)
        return;

    // What does not move with the sound is kept as pictures: the ring with its labels,
    // the sphere's glass and each line of text. The sphere and the markers are drawn live.
    {
        // Inside the labels the ring's picture is empty, so that part is not copied.
        juce::Graphics::ScopedSaveState saved (g);
        // Half the side of the square inscribed in a circle of radius labelR - 15, so the excluded
        // square stays inside the labels.
        const float inner = std::max (0.0f, (labelR - 15.0f) / juce::MathConstants<float>::sqrt2);
        g.excludeClipRegion (juce::Rectangle<float> (2.0f * inner, 2.0f * inner).withCentre (centre).toNearestIntEdges());
        ringLayer.draw (g, *this, getLocalBounds(), describeRing(),
                        [&] (juce::Graphics& layer) { paintRing (layer, centre, ringR, labelR); });
    }

    // The sphere's clamp range (half its base size up to sphereR - 2) is empty below this.
    if (sphereR > 2.0f)
    {
        paintSphere (g, centre, sphereR);
        // Drawn after the sphere, so the glass lies over it; it depends only on sphereR and the
        // centre.
        glassLayer.draw (g, *this, getSphereArea(), CachedLayer::Key().add (sphereR),
                         [&] (juce::Graphics& layer) { paintGlass (layer, centre, sphereR); });
    }

    // Markers are drawn last, over the glass.
    paintMarkers (g, centre, ringR, sphereR, m);

    const float cx = centre.x;
    const float cy = centre.y;
    const auto drawLine = [&] (CachedLayer& layer, const juce::String& text, const juce::Font& font, float y)
    {
        // The halo text is centred on its point and no larger than its font, plus the halo.
        const float half = font.getHeight() / 2.0f + 4.0f;
        const float width = font.getStringWidthFloat (text) + 2.0f * half;
        const auto area = juce::Rectangle<float> (cx - width / 2.0f, y - half, width, 2.0f * half)
                              .getSmallestIntegerContainer()
                              .getIntersection (getLocalBounds());
        // The key holds text, font size and position, so a new reading or layout redraws that
        // line.
        layer.draw (g, *this, area, CachedLayer::Key().add (text).add (font.getHeight()).add (y).add (cx),
                    [&] (juce::Graphics& lg) { drawHaloText (lg, text, font, { cx, y }, Palette::text); });
    };

    // The note name scales with the component; the other lines use fixed sizes.
    drawLine (textLayers[0], getNoteText(), uiFont (0.125f * m, true), cy - 0.035f * m);
    drawLine (textLayers[1], getDetailText(), uiFont (11.5f, true), cy + 0.055f * m);

    // Without a target, textLayers[2] is not drawn but keeps its picture.
    if (const auto target = getTargetText(); target.isNotEmpty())
        drawLine (textLayers[2], target, uiFont (11.0f, true).withExtraKerningFactor (0.08f), cy + 0.115f * m);
}

// Covers what paintRing reads: root, scale, switches, the target's pitch class and presence, and
// the size; presence is added unrounded while the target shows, so each change in it redraws the
// ring.
CachedLayer::Key CircularDisplay::describeRing() const
{
    CachedLayer::Key key;
    key.add (readParameter ("rootNote")).add (readParameter ("scale"));

    for (const auto* id : noteSwitchIds)
        key.add (readParameter (id) > 0.5f ? 1.0f : 0.0f);

    const bool targetShown = targetNote >= 0.0f && presence > 0.05f;
    return key.add (targetShown ? (float) ((int) targetNote % 12) : -1.0f)
        .add (targetShown ? presence : 0.0f)
        .add ((float) getWidth())
        .add ((float) getHeight());
}

void CircularDisplay::paintRing (juce::Graphics& g, juce::Point<float> centre, float ringR, float labelR)
{
    // Keeps root within 0 to 11 and the kScaleMasks index within 0 to 12.
    const int root = std::clamp ((int) readParameter ("rootNote"), 0, 11);
    const int scale = std::clamp ((int) readParameter ("scale"), 0, 12);
    const int targetClass = targetNote >= 0.0f ? (int) targetNote % 12 : -1;

    for (int i = 0; i < 12; ++i)
    {
        // The mask bit is the note's distance above the root; e.g. root D (2) and C (0) read bit
        // 10. The note's switch must also be on.
        const bool inScale = ((kScaleMasks[scale] >> ((i - root + 12) % 12)) & 1) != 0
                             && readParameter (noteSwitchIds[i]) > 0.5f;
        const bool isRoot = i == root;
        const bool isTarget = i == targetClass && presence > 0.05f;

        juce::Path segment;
        // Each segment spans one twelfth of the circle centred on its label, trimmed by 0.05 rad
        // at each end to leave gaps.
        segment.addCentredArc (centre.x, centre.y, ringR, ringR, 0.0f, ((float) i - 0.5f) * pi / 6.0f + 0.05f,
                               ((float) i + 0.5f) * pi / 6.0f - 0.05f, true);

        // The target gets a wide translucent glow beneath its segment.
        if (isTarget)
        {
            g.setColour (Palette::accent.withAlpha (std::clamp (presence * 0.25f, 0.0f, 1.0f)));
            g.strokePath (segment, juce::PathStrokeType (15.0f, juce::PathStrokeType::curved,
                                                         juce::PathStrokeType::butt));
        }

        const bool highlighted = isTarget || isRoot;
        g.setColour (highlighted ? Palette::accent
                                 : (inScale ? Palette::accent.interpolatedWith (Palette::outline, 0.5f)
                                            : Palette::outline));
        g.strokePath (segment, juce::PathStrokeType (highlighted ? 8.0f : 5.5f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::butt));

        const auto labelCentre = pointOnCircle (centre, labelR, (float) i * pi / 6.0f);
        g.setFont (isRoot ? uiFont (12.5f, true) : uiFont (11.5f));
        g.setColour (isRoot ? Palette::accent : (inScale ? Palette::text : Palette::textSecondary.withAlpha (0.7f)));
        g.drawText (pitchClassNames[i], juce::Rectangle<float> (24.0f, 14.0f).withCentre (labelCentre),
                    juce::Justification::centred, false);
    }
}

CircularDisplay::SphereShape CircularDisplay::getSphereShape (float sphereR) const
{
    const float character = readParameter ("character");
    // base is 0.74 sphereR at formant 0, and twice that at formant 60.
    const float base = (readParameter ("formant") / 60.0f + 1.0f) * 0.74f * sphereR;
    // cf is the lobe count (3 plus 3 per unit of positive character); ca is the lobe depth, 3% of
    // base per unit of character either way.
    return { sphereR, base, std::max (character, 0.0f) * 3.0f + 3.0f, std::abs (character) * 0.03f * base };
}

// Combines two wobbles turning with the rotation, one of them growing with the output level, the
// character lobes, and a 16-sample mean of the audio; sin(pi t) is 0 at both ends, so the audio
// term adds nothing where the outline closes.
float CircularDisplay::sphereRadiusAt (const SphereShape& shape, int k) const noexcept
{
    const float t = (float) k / (float) outlinePoints;
    const float a = twoPi * t;
    // Spreads the outline points evenly over the sample buffer; the modulo wraps the 16-sample
    // window round its end.
    const int j = (k * numSamples) / outlinePoints;

    float mean16 = 0.0f;

    for (int n = 0; n < 16; ++n)
        mean16 += samples[(j + n) % numSamples];

    mean16 /= 16.0f;

    const float r = 2.5f * std::sin (7.0f * a - 1.4f * rotation) + std::sin (3.0f * a + rotation) * (16.0f * outputLevel + 3.0f)
                    + shape.base + shape.ca * std::sin (shape.cf * a) + std::sin (pi * t) * mean16 * shape.base * 0.5f;
    // Keeps the outline between half the base size and 2 px inside the glass.
    return std::min (std::max (r, shape.base / 2.0f), shape.sphereR - 2.0f);
}

void CircularDisplay::paintSphere (juce::Graphics& g, juce::Point<float> centre, float sphereR)
{
    const float cx = centre.x;
    const float cy = centre.y;
    const auto shape = getSphereShape (sphereR);

    juce::Path outline;

    for (int k = 0; k < outlinePoints; ++k)
    {
        const auto point = pointOnCircle (centre, sphereRadiusAt (shape, k), twoPi * (float) k / (float) outlinePoints);

        if (k == 0)
            outline.startNewSubPath (point);
        else
            outline.lineTo (point);
    }

    outline.closeSubPath();

    auto echo = outline;
    // The echo is 90% size about the centre and turned by 0.3 of the rotation, drawn fainter
    // beneath the main shape.
    echo.applyTransform (juce::AffineTransform::scale (0.9f, 0.9f, cx, cy).rotated (0.3f * rotation, cx, cy));

    juce::ColourGradient fill (Palette::accent, cx - 0.7f * sphereR, cy - 0.7f * sphereR, Palette::accent3,
                               cx + 0.7f * sphereR, cy + 0.7f * sphereR, false);
    fill.addColour (0.55, Palette::accent2);

    g.setGradientFill (fill);
    g.setOpacity (0.32f);
    g.fillPath (echo);
    g.setGradientFill (fill);
    g.setOpacity (0.62f);
    g.fillPath (outline);
    g.setOpacity (1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.strokePath (outline, juce::PathStrokeType (1.2f));
}

void CircularDisplay::paintGlass (juce::Graphics& g, juce::Point<float> centre, float sphereR)
{
    const float cx = centre.x;
    const float cy = centre.y;
    const juce::Rectangle<float> sphere (cx - sphereR, cy - sphereR, 2.0f * sphereR, 2.0f * sphereR);
    // The final true makes this a radial gradient from a point up and left of centre.
    juce::ColourGradient glass (juce::Colours::white.withAlpha ((juce::uint8) 0x4c), cx - 0.28f * sphereR,
                                cy - 0.48f * sphereR, juce::Colours::white.withAlpha ((juce::uint8) 0x29),
                                cx + 0.9f * sphereR, cy + 0.9f * sphereR, true);
    glass.addColour (0.5, juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    g.setGradientFill (glass);
    g.fillEllipse (sphere);

    g.setColour (Palette::frameLine);
    g.drawEllipse (sphere, 1.0f);

    juce::Path specular;
    specular.addEllipse (-0.37f * sphereR, -0.14f * sphereR, 0.74f * sphereR, 0.28f * sphereR);
    // A flat ellipse tilted by -0.42 rad and moved to the sphere's upper left as a highlight.
    specular.applyTransform (juce::AffineTransform::rotation (-0.42f).translated (cx - 0.33f * sphereR,
                                                                                 cy - 0.63f * sphereR));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x3d));
    g.fillPath (specular);
}

void CircularDisplay::paintMarkers (juce::Graphics& g, juce::Point<float> centre, float ringR, float sphereR, float m)
{
    const float correction = readParameter ("correction");

    // Sweeps clockwise from the top; e.g. correction 0.5 covers half the circle just outside the
    // sphere.
    if (correction > 0.001f)
        strokeArc (g, centre, sphereR + 3.0f, 0.0f, std::min (correction, 1.0f) * twoPi, 1.5f,
                   Palette::accent.withAlpha (0.55f));

    for (int n = 0; n < 2; ++n)
    {
        if (readParameter (n == 0 ? "lfo1Dest" : "lfo2Dest") < 0.5f)
            continue;

        const float phase = finiteOrZero (state->lfoPhase[n].load());
        // Phase 0 to 1 is one turn; the two LFO dots sit at different radii.
        const auto point = pointOnCircle (centre, ringR + (n == 0 ? 7.0f : 4.0f), twoPi * phase);
        g.setColour (Palette::accent2Light.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (point));
        g.setColour (Palette::accent2Light);
        g.fillEllipse (juce::Rectangle<float> (4.5f, 4.5f).withCentre (point));
    }

    // A lower threshold than isPitchShown, so the needle fades out after the texts have gone.
    if (presence > 0.02f && smoothedNote > 0.0f)
    {
        const float a = noteAngle (smoothedNote);
        const auto needleColour = Palette::accent3.withAlpha (std::clamp (presence, 0.0f, 1.0f));
        const auto outer = pointOnCircle (centre, ringR + 7.0f, a);

        g.setColour (needleColour);
        g.drawLine ({ outer, pointOnCircle (centre, ringR - 9.0f, a) }, 2.5f);
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (outer));

        if (outputNote > 0.0f)
        {
            const float b = noteAngle (outputNote);
            juce::Path triangle;
            // The triangle points outwards to the ring at the output note's angle.
            triangle.addTriangle (pointOnCircle (centre, ringR - 4.0f, b), pointOnCircle (centre, ringR - 12.0f, b - 0.05f),
                                  pointOnCircle (centre, ringR - 12.0f, b + 0.05f));
            g.setColour (Palette::accent.withAlpha (std::clamp (presence, 0.0f, 1.0f)));
            g.fillPath (triangle);
        }
    }

    const float inputRadius = m / 2.0f - 3.0f;
    // Example: a reading of -60 or below gives 0, 0 or above gives 1, and -15 gives 0.75.
    const float fraction = std::clamp ((displayDecibels (inputLevel) + 60.0f) / 60.0f, 0.0f, 1.0f);

    // The track spans the bottom quarter, from lower right (0.75 pi) to lower left (1.25 pi); the
    // fill grows from its lower-left end.
    strokeArc (g, centre, inputRadius, 0.75f * pi, 1.25f * pi, 2.0f, Palette::outline.withAlpha ((juce::uint8) 0x99));

    if (fraction > 0.0f)
        strokeArc (g, centre, inputRadius, 1.25f * pi, 1.25f * pi - fraction * pi / 2.0f, 2.0f,
                   Palette::accent3.withAlpha ((juce::uint8) 0xe6));
}

} // namespace kestralum
