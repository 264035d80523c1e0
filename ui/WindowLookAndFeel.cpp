#include "ui/WindowLookAndFeel.h"

#include "ui/Palette.h"
#include "ui/PopupStyle.h"

namespace kestralum
{

WindowLookAndFeel::WindowLookAndFeel()
    : CustomLookAndFeel (PaletteOnly {})
{
    setWindowColours();
}

void WindowLookAndFeel::followPalette()
{
    applyPaletteColours();
    setWindowColours();
}

void WindowLookAndFeel::setWindowColours()
{
    const auto highlight = Palette::selection.withAlpha ((juce::uint8) 0x73);

    setColour (juce::FileChooserDialogBox::titleTextColourId, Palette::text);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Palette::panel);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, Palette::text);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, Palette::textSecondary);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, Palette::panel);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, Palette::text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, Palette::text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::text);
    setColour (juce::ListBox::backgroundColourId, Palette::background);
    setColour (juce::ListBox::outlineColourId, Palette::outline);
    setColour (juce::ListBox::textColourId, Palette::text);
    setColour (juce::ComboBox::backgroundColourId, Palette::panel);
    setColour (juce::ComboBox::outlineColourId, Palette::outline);
    setColour (juce::TextButton::buttonOnColourId, highlight);
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::TextEditor::highlightedTextColourId, Palette::text);
    setColour (juce::ToggleButton::textColourId, Palette::text);
    setColour (juce::ToggleButton::tickColourId, Palette::text);
    setColour (juce::ToggleButton::tickDisabledColourId, Palette::textSecondary);
}

juce::AlertWindow* WindowLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                         const juce::String& button1, const juce::String& button2,
                                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                                         int numButtons, juce::Component* associatedComponent)
{
    // A prompt can outlive the window that asked (its owner may close first), so it
    // carries a look and feel of its own; the buttons are measured in its fonts.
    auto* window = new juce::AlertWindow (title, message, iconType, associatedComponent);
    keepLookAndFeelWith (*window, makeWindowLookAndFeel());
    window->setMessage (message);

    // The framework's own shortcuts: Return and Escape, and each button's initial.
    const auto initial = [] (const juce::String& text)
    { return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (text[0]), 0, 0); };

    const auto first = initial (button1);
    const auto second = initial (button2) == first ? juce::KeyPress() : initial (button2);

    if (numButtons == 1)
    {
        window->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    }
    else if (numButtons == 2)
    {
        window->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), first);
        window->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), second);
    }
    else if (numButtons == 3)
    {
        window->addButton (button1, 1, first);
        window->addButton (button2, 2, second);
        window->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }

    return window;
}

juce::Button* WindowLookAndFeel::createFileBrowserGoUpButton()
{
    // The framework colours the arrow before the button has a parent, so in the default
    // look and feel's colours, whatever the skin.
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath image;
    image.setFill (Palette::textSecondary);
    image.setPath (arrow);
    button->setImages (&image);
    return button;
}

} // namespace kestralum
