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

    // The file dialog's size and date columns in the interface language: the framework
    // writes them in English ("181.7 MB", "15 Dec '26 14:30") without its translation hook.
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    // The file name field leaves room for its caption, however long the caption's translation.
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // The framework's size ("18 bytes", "181.7 MB") and date ("15 Dec '26 14:30") texts in the
    // interface language; a text of another form is returned as it is.
    static juce::String translateFileSize (const juce::String& frameworkText);
    static juce::String translateFileTime (const juce::String& frameworkText);

private:
    void setWindowColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLookAndFeel)
};

} // namespace kestralum
