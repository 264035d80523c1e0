#pragma once

#include "ui/CustomLookAndFeel.h"

namespace kestralum
{

// The look and feel of windows that live on their own (menus, message boxes, dialogs):
// the current palette, also for the parts of the framework's own file dialog, and the
// framework's prompts (such as "File already exists") get a look and feel of their own.
class WindowLookAndFeel : public CustomLookAndFeel
{
public:
    WindowLookAndFeel();

    // Takes the current palette again: for a look and feel that outlives a skin change.
    void followPalette();

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    // The file dialog's folder-up arrow, in the skin's colours.
    juce::Button* createFileBrowserGoUpButton() override;

private:
    void setWindowColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLookAndFeel)
};

} // namespace kestralum
