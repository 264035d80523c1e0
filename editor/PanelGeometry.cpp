/*
 * Derives the panel positions from two flags: the source bar lifts everything below the main
 * panels by 58, and the preset panel moves the left edge from 24 to 266.
 */
#include "editor/PanelGeometry.h"

namespace kestralum
{

PanelGeometry PanelGeometry::compute (bool withSourceBar, bool presetPanelVisible) noexcept
{
    PanelGeometry g;
    g.withSourceBar = withSourceBar;
    g.presetPanelVisible = presetPanelVisible;
    g.mainBottom = withSourceBar ? 478 : 536;
    g.bottomTop = withSourceBar ? 692 : 750;
    g.left = presetPanelVisible ? 266 : 24;
    // 462 is the tuning panel's width plus two 16 gaps: left 266 gives 344, and left 24 gives 465.
    g.sideWidth = (1416 - g.left - 462) / 2;
    g.panelHeight = g.mainBottom - 106;
    g.tuningX = g.left + g.sideWidth + 16;
    g.vocoderX = g.tuningX + 446;
    g.displayWidth = juce::jmax (0, g.sideWidth - 32);
    g.knobRows = g.mainBottom - 258;
    return g;
}

} // namespace kestralum
