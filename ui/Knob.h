#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// The rotary knob of one parameter: drag, wheel, arrow-key steps, a right-click menu
// and typed value entry. Every change it makes begins an undo step of the tree's
// undo manager (when there is one).
class Knob : public juce::Slider
{
public:
    Knob (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~Knob() override;

    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The right-click menu: header, "Reset to Default", "Enter Value..." and, inside a
    // host that offers one, the host's parameter menu.
    void showContextMenu();
    void contextMenuItemChosen (int result);

    // Opens the non-blocking typed-value window.
    void showValueEntry();
    void valueEntryFinished (int result);

    // The menu showContextMenu shows.
    juce::PopupMenu buildContextMenu();

    // The open value window, or null.
    juce::AlertWindow* getValueEntryWindow() const noexcept { return valueWindow.getComponent(); }

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    enum MenuItem
    {
        resetToDefaultItem = 1,
        enterValueItem = 2
    };

private:
    double defaultValue() const;
    void setValueAsUndoStep (double value);

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    juce::Component::SafePointer<juce::AlertWindow> valueWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace kestralum
