/*
 * Builds each icon as a path in a unit square, scaled into a square box, and paints it on a
 * button. paintButton draws the optional glass frame and the focus ring, then fills or strokes the
 * icon in a colour set by the active, enabled and highlighted states. Each setter repaints only
 * when its value changes. makeIconPath, isFilledIcon and iconSquare are static, so they work
 * without a button.
 */
#include "ui/IconButton.h"

#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

#include <cmath>
#include <initializer_list>

namespace kestralum
{
namespace
{
// Builds paths in the icon's unit square: (a, b) maps to (left + a s, top + b s).
struct IconPathBuilder
{
    // Both axes scale by the box's width, so the box is expected to be square. Coordinates outside
    // 0..1 reach past it, as the heart and power icons do.
    juce::Rectangle<float> box;
    juce::Path path;

    juce::Point<float> at (float a, float b) const
    {
        return { box.getX() + a * box.getWidth(), box.getY() + b * box.getWidth() };
    }

    float size (float v) const { return v * box.getWidth(); }

    void polyline (std::initializer_list<juce::Point<float>> points, bool closed = false)
    {
        // The list must hold at least one point, since its first element is read without a check;
        // each call here passes two or more.
        auto it = points.begin();
        path.startNewSubPath (at (it->x, it->y));

        for (++it; it != points.end(); ++it)
            path.lineTo (at (it->x, it->y));

        if (closed)
            path.closeSubPath();
    }

    void line (float a1, float b1, float a2, float b2) { polyline ({ { a1, b1 }, { a2, b2 } }); }

    // Angles clockwise from 12 o'clock, as the framework's arcs use them.
    void arc (float cx, float cy, float rx, float ry, float from, float to)
    {
        const auto c = at (cx, cy);
        // The radii scale by the box width. Each arc starts a new subpath, and a later lineTo
        // continues from the arc's end.
        path.addCentredArc (c.x, c.y, size (rx), size (ry), 0.0f, from, to, true);
    }

    void rectangle (float a1, float b1, float a2, float b2)
    {
        const auto p = at (a1, b1);
        path.addRectangle (p.x, p.y, size (a2 - a1), size (b2 - b1));
    }

    void circle (float cx, float cy, float r)
    {
        const auto c = at (cx, cy);
        path.addEllipse (c.x - size (r), c.y - size (r), size (2.0f * r), size (2.0f * r));
    }
};
} // namespace

IconButton::IconButton (Icon icon, const juce::String& name, bool isFrameless)
    : juce::Button (name),
      currentIcon (icon),
      frameless (isFrameless),
      activeColour (Palette::accent3)
{
    setTooltip (tr (name));
    setTitle (tr (name));
    setWantsKeyboardFocus (true);
}

void IconButton::setIcon (Icon icon)
{
    if (icon != currentIcon)
    {
        currentIcon = icon;
        repaint();
    }
}

void IconButton::setActive (bool shouldBeActive)
{
    if (shouldBeActive != active)
    {
        active = shouldBeActive;
        repaint();
    }
}

void IconButton::setActiveColour (juce::Colour colour)
{
    if (colour != activeColour)
    {
        activeColour = colour;
        repaint();
    }
}

juce::Rectangle<float> IconButton::iconSquare (int width, int height) noexcept
{
    // A 40 × 30 button gives the frame (0.5, 0.5, 39, 29) and s = min(39, 29) / 2 = 14.5, centred
    // at (20, 15), so the square starts at (12.75, 7.75). Sizes of 1 px or less give an empty
    // square.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    const auto s = juce::jmax (0.0f, (float) juce::jmin (width - 1, height - 1) / 2.0f);
    return frame.withSizeKeepingCentre (s, s);
}

bool IconButton::isFilledIcon (Icon icon, bool isActive) noexcept
{
    // The favourite heart is filled only when active and outlined otherwise.
    return icon == play || icon == pause || icon == stop || icon == record || (icon == favourite && isActive);
}

juce::Path IconButton::makeIconPath (Icon icon, juce::Rectangle<float> square)
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    // The path starts empty, and numIcons or any number outside the table leaves it empty.
    IconPathBuilder p { square, {} };

    switch (icon)
    {
        case previous:
            p.polyline ({ { 0.65f, 0.1f }, { 0.25f, 0.5f }, { 0.65f, 0.9f } });
            break;

        case next:
            p.polyline ({ { 0.35f, 0.1f }, { 0.75f, 0.5f }, { 0.35f, 0.9f } });
            break;

        case save:
        {
            // The outer box fills the whole square, with a fixed 1.5 px corner that does not
            // scale.
            p.path.addRoundedRectangle (square.getX(), square.getY(), p.size (1.0f), p.size (1.0f), 1.5f);
            p.polyline ({ { 0.25f, 0.0f }, { 0.25f, 0.32f }, { 0.72f, 0.32f }, { 0.72f, 0.0f } });
            // The label rectangle is centred on (0.5, 0.72), with half-sizes 0.22 and 0.13.
            p.rectangle (0.5f - 0.22f, 0.72f - 0.13f, 0.5f + 0.22f, 0.72f + 0.13f);
            break;
        }

        case reset:
            p.arc (0.5f, 0.5f, 0.45f, 0.45f, -2.4f, 2.0f);
            p.polyline ({ { 0.02f, 0.05f }, { 0.12f, 0.33f }, { 0.38f, 0.2f } });
            break;

        case undo:
            p.polyline ({ { 0.35f, 0.1f }, { 0.08f, 0.38f }, { 0.35f, 0.66f } });
            // The curved stem starts its own subpath at the arrow's tip, so it does not join the
            // last arrowhead point.
            p.path.startNewSubPath (p.at (0.08f, 0.38f));
            p.path.cubicTo (p.at (0.7f, 0.38f), p.at (0.95f, 0.5f), p.at (0.8f, 0.92f));
            break;

        case redo:
            p.polyline ({ { 0.65f, 0.1f }, { 0.92f, 0.38f }, { 0.65f, 0.66f } });
            p.path.startNewSubPath (p.at (0.92f, 0.38f));
            p.path.cubicTo (p.at (0.3f, 0.38f), p.at (0.05f, 0.5f), p.at (0.2f, 0.92f));
            break;

        case settings:
            // Eight spokes at 45° steps, with sin and -cos measuring clockwise from 12 o'clock.
            // Each runs from the rim circle at 0.34 out to 0.52, just past the square.
            for (int i = 0; i < 8; ++i)
            {
                const auto angle = (float) i * pi / 4.0f;
                const auto sx = std::sin (angle);
                const auto cy = -std::cos (angle);
                p.line (0.5f + 0.34f * sx, 0.5f + 0.34f * cy, 0.5f + 0.52f * sx, 0.5f + 0.52f * cy);
            }

            p.circle (0.5f, 0.5f, 0.34f);
            p.circle (0.5f, 0.5f, 0.12f);
            break;

        case presetPanel:
            for (auto y : { 0.15f, 0.5f, 0.85f })
                p.line (0.05f, y, 0.95f, y);
            break;

        case favourite:
            p.path.startNewSubPath (p.at (0.5f, 0.95f));
            // Two cubic lobes meet at the notch (0.5, 0.26); their control points lie outside the
            // unit square.
            p.path.cubicTo (p.at (-0.25f, 0.42f), p.at (0.1f, -0.1f), p.at (0.5f, 0.26f));
            p.path.cubicTo (p.at (0.9f, -0.1f), p.at (1.25f, 0.42f), p.at (0.5f, 0.95f));
            p.path.closeSubPath();
            break;

        case collapse:
            p.line (0.1f, 0.5f, 0.9f, 0.5f);
            break;

        case expand:
            p.line (0.1f, 0.5f, 0.9f, 0.5f);
            p.line (0.5f, 0.1f, 0.5f, 0.9f);
            break;

        case openFile:
            p.polyline ({ { 0.0f, 0.85f }, { 0.0f, 0.15f }, { 0.38f, 0.15f }, { 0.5f, 0.3f }, { 1.0f, 0.3f }, { 1.0f, 0.85f } },
                        true);
            break;

        case play:
            p.polyline ({ { 0.15f, 0.0f }, { 0.15f, 1.0f }, { 1.0f, 0.5f } }, true);
            break;

        case pause:
            p.rectangle (0.15f, 0.05f, 0.4f, 0.95f);
            p.rectangle (0.6f, 0.05f, 0.85f, 0.95f);
            break;

        case stop:
            p.rectangle (0.1f, 0.1f, 0.9f, 0.9f);
            break;

        case loop:
            // An elliptical arc from 0.4 to 5.6 radians leaves a gap near the top, where the
            // arrowhead sits.
            p.arc (0.5f, 0.5f, 0.48f, 0.36f, 0.4f, 5.6f);
            p.polyline ({ { 0.72f, 0.0f }, { 0.92f, 0.2f }, { 0.66f, 0.34f } });
            break;

        case exportFile:
            p.line (0.5f, 0.7f, 0.5f, 0.0f);
            p.polyline ({ { 0.22f, 0.28f }, { 0.5f, 0.0f }, { 0.78f, 0.28f } });
            p.polyline ({ { 0.05f, 0.65f }, { 0.05f, 1.0f }, { 0.95f, 1.0f }, { 0.95f, 0.65f } });
            break;

        case record:
            p.circle (0.5f, 0.5f, 0.42f);
            break;

        case microphone:
        {
            const auto corner = p.at (0.32f, 0.0f);
            p.path.addRoundedRectangle (corner.x, corner.y, p.size (0.36f), p.size (0.62f), p.size (0.18f));
            // From π/2 (3 o'clock) clockwise to 3π/2 (9 o'clock), passing 6 o'clock: the lower
            // half around the capsule.
            p.arc (0.5f, 0.46f, 0.34f, 0.34f, pi / 2.0f, 3.0f * pi / 2.0f);
            p.line (0.5f, 0.8f, 0.5f, 1.0f);
            p.line (0.3f, 1.0f, 0.7f, 1.0f);
            break;
        }

        case userGuide:
            p.arc (0.5f, 0.34f, 0.3f, 0.3f, -1.3f, 2.2f);
            // Continues from the end of the arc down to the stem. The short line after it is the
            // dot.
            p.path.lineTo (p.at (0.5f, 0.74f));
            p.line (0.5f, 0.96f, 0.5f, 0.98f);
            break;

        case bypass:
            // An arc from 0.6 to 5.68 radians leaves a gap at the top, which the vertical line
            // passes through.
            p.arc (0.5f, 0.54f, 0.46f, 0.46f, 0.6f, 5.68f);
            p.line (0.5f, -0.04f, 0.5f, 0.46f);
            break;

        case close:
            p.line (0.1f, 0.1f, 0.9f, 0.9f);
            p.line (0.9f, 0.1f, 0.1f, 0.9f);
            break;

        case numIcons:
        default:
            break;
    }

    return p.path;
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // This is the same half-pixel-inset frame that iconSquare centres the icon in.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0),
                                        (float) juce::jmax (getHeight() - 1, 0));

    if (! frameless)
        drawGlassBox (g, frame, 11.0f, highlighted || down);

    // The focus ring needs showFocusFrames and focus on this button itself; the false argument
    // leaves out focus held by children.
    if (showFocusFrames && hasKeyboardFocus (false))
    {
        g.setColour (Palette::accent.withAlpha ((juce::uint8) 0x8c));
        g.drawRoundedRectangle (frame, 11.0f, 1.0f);
    }

    const auto path = makeIconPath (currentIcon, iconSquare (getWidth(), getHeight()));

    // An empty path leaves only the frame drawn.
    if (path.isEmpty())
        return;

    // Active wins over disabled, and disabled wins over the hover alpha: 0xff when highlighted,
    // 0xcc otherwise.
    if (active)
        g.setColour (activeColour);
    else if (! isEnabled())
        g.setColour (Palette::textDim);
    else
        g.setColour (Palette::text.withAlpha ((juce::uint8) (highlighted ? 0xff : 0xcc)));

    if (isFilledIcon (currentIcon, active))
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace kestralum
