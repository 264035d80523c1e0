#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// A button that draws one vector icon, optionally inside a glass frame. Used for every
// icon button of the interface; the creator adds the click action through onClick.
class IconButton : public juce::Button
{
public:
    enum Icon : int
    {
        previous = 0,
        next,
        save,
        reset,
        undo,
        redo,
        settings,
        presetPanel,
        favourite,
        collapse,
        expand,
        openFile,
        play,
        pause,
        stop,
        loop,
        exportFile,
        record,
        microphone,
        userGuide,
        bypass,
        close,
        numIcons
    };

    // `text` is the English name; the tooltip and accessibility title are its translation.
    IconButton (Icon icon, const juce::String& text, bool frameless);

    void setIcon (Icon icon);
    void setActive (bool active);
    void setActiveColour (juce::Colour colour);

    Icon getIcon() const noexcept { return currentIcon; }
    bool isActive() const noexcept { return active; }
    bool isFrameless() const noexcept { return frameless; }
    juce::Colour getActiveColour() const noexcept { return activeColour; }

    // The icon's outline in a square box; empty for numbers outside the table.
    static juce::Path makeIconPath (Icon icon, juce::Rectangle<float> square);

    // Solid icons are filled; the rest are drawn as 1.5 px lines.
    static bool isFilledIcon (Icon icon, bool active) noexcept;

    // The square that holds the icon in a button of this size.
    static juce::Rectangle<float> iconSquare (int width, int height) noexcept;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    Icon currentIcon;
    bool frameless;
    bool active = false;
    juce::Colour activeColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace kestralum
