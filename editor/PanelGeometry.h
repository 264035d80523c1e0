#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

// Where the fixed panels sit on the 1440 x 900 design canvas. Two things move them:
// the source bar (standalone application) and the preset panel.
struct PanelGeometry
{
    static PanelGeometry compute (bool withSourceBar, bool presetPanelVisible) noexcept;

    bool withSourceBar = false;
    bool presetPanelVisible = true;
    int mainBottom = 0;   // bottom of the three main panels, top of the rack area
    int bottomTop = 0;    // top of the keyboard and output panels
    int left = 0;         // left edge of the voice panel and the rack area
    int sideWidth = 0;    // width of the voice and vocoder panels
    int panelHeight = 0;  // height of the three main panels
    int tuningX = 0;
    int vocoderX = 0;
    int displayWidth = 0; // spectrum and vocoder-band displays
    int knobRows = 0;     // height of the two knob rows under those displays

    juce::Rectangle<int> header() const noexcept { return { 24, 16, 1392, 60 }; }
    juce::Rectangle<int> voicePanel() const noexcept { return { left, 92, sideWidth, panelHeight }; }
    juce::Rectangle<int> tuningPanel() const noexcept { return { tuningX, 92, 430, panelHeight }; }
    juce::Rectangle<int> vocoderPanel() const noexcept { return { vocoderX, 92, sideWidth, panelHeight }; }
    juce::Rectangle<int> rackArea() const noexcept { return { left, mainBottom, 1416 - left, 200 }; }
    juce::Rectangle<int> keyboardPanel() const noexcept { return { 24, bottomTop, 1046, 134 }; }
    juce::Rectangle<int> outputPanel() const noexcept { return { 1084, bottomTop, 332, 134 }; }
    juce::Rectangle<int> presetPanel() const noexcept { return { 24, 92, 224, withSourceBar ? 586 : 644 }; }
    juce::Rectangle<int> presetBrowser() const noexcept { return presetPanel().reduced (13, 14); }
    juce::Rectangle<int> sourceBar() const noexcept { return { 24, 840, 1392, 44 }; }
    juce::Rectangle<int> moduleRack() const noexcept
    {
        return { left + 8, mainBottom + 8, juce::jmax (0, 1416 - left - 16), 184 };
    }
};

} // namespace kestralum
