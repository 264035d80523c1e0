/*
 * A look and feel for dialogs and file choosers. It sets the colours those framework windows read,
 * and gives each alert window a look and feel of its own with keyboard shortcuts. It translates
 * the size and date texts the file browser draws, and moves the file name field so its caption has
 * room. The colours are set at construction and again by followPalette, so they follow a skin
 * change whenever that is called.
 */
#include "ui/WindowLookAndFeel.h"

#include "ui/Palette.h"
#include "ui/PopupStyle.h"
#include "ui/Translation.h"

namespace kestralum
{

WindowLookAndFeel::WindowLookAndFeel()
    : CustomLookAndFeel (PaletteOnly {})
{
    setWindowColours();
}

void WindowLookAndFeel::followPalette()
{
    // The palette colours come first and the window colours after, so for any colour id both of
    // them set, the window value is the one that stays.
    applyPaletteColours();
    setWindowColours();
}

void WindowLookAndFeel::setWindowColours()
{
    // One translucent selection colour, 0x73 of 0xff or about 45% opaque, shared by highlighted
    // file rows and buttons that are on.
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
    // The message is set again once the window has its own look and feel, so its text is laid out
    // with that look and feel.
    window->setMessage (message);

    // The framework's own shortcuts: Return and Escape, and each button's initial.
    const auto initial = [] (const juce::String& text)
    { return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (text[0]), 0, 0); };

    const auto first = initial (button1);
    // When two buttons share an initial, only the first keeps it: for "Save" and "Skip", the S key
    // answers Save alone. An empty label gives a key code of 0.
    const auto second = initial (button2) == first ? juce::KeyPress() : initial (button2);

    // Results: one button gives 0. Two give 1 for the first (Return) and 0 for the second
    // (Escape). Three give 1, 2 and 0, with Escape on the third and no Return key. Any other count
    // adds no buttons.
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
    // An upward arrow in a 100-unit square: the shaft runs from the bottom centre to the top and
    // is 40 thick, with a head 100 wide and 50 long.
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath image;
    image.setFill (Palette::textSecondary);
    image.setPath (arrow);
    button->setImages (&image);
    return button;
}

juce::String WindowLookAndFeel::translateFileSize (const juce::String& frameworkText)
{
    // File::descriptionOfSizeInBytes: "<n> byte", "<n> bytes", or "<x.y> KB|MB|GB".
    const auto number = frameworkText.upToFirstOccurrenceOf (" ", false, false);
    const auto unit = frameworkText.fromFirstOccurrenceOf (" ", false, false);
    // Anything that does not start with a plain number passes through as it is. So does a text
    // with no space, whose unit comes out empty.
    if (number.isEmpty() || ! number.containsOnly ("0123456789."))
        return frameworkText;

    // Bytes go through the plural rules with the whole number ("12 bytes" gives 12). KB, MB and GB
    // keep the number's text, so "1.5 MB" keeps its decimal.
    if (unit == "byte" || unit == "bytes")
        return trCount (number.getIntValue(), "{n} byte", "{n} bytes");
    if (unit == "KB")
        return trWith ("{n} KB", { { "n", number } });
    if (unit == "MB")
        return trWith ("{n} MB", { { "n", number } });
    if (unit == "GB")
        return trWith ("{n} GB", { { "n", number } });
    return frameworkText;
}

juce::String WindowLookAndFeel::translateFileTime (const juce::String& frameworkText)
{
    // Time::formatted ("%d %b '%y %H:%M") in the C locale: the month is the one English word.
    static const char* const months[] { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    auto words = juce::StringArray::fromTokens (frameworkText, " ", {});
    // The month is looked for only in the second word; a shorter text, or an unknown second word,
    // comes back unchanged.
    if (words.size() < 2)
        return frameworkText;

    for (const auto* month : months)
        if (words[1] == month)
        {
            // Keyed with a hint: a bare "May" or "Mar" could be any word.
            const auto key = juce::String (month) + " (month)";
            const auto translated = tr (key);
            // When tr gives back the key itself, there is no translation and the English
            // abbreviation stays: in "<d> Mar '<yy> <hh>:<mm>", "Mar" stays unless "Mar (month)"
            // is translated.
            words.set (1, translated == key ? juce::String (month) : translated);
            return words.joinIntoString (" ");
        }
    return frameworkText;
}

void WindowLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                           const juce::String& filename, juce::Image* icon,
                                           const juce::String& fileSizeDescription,
                                           const juce::String& fileTimeDescription, bool isDirectory,
                                           bool isItemSelected, int itemIndex,
                                           juce::DirectoryContentsDisplayComponent& list)
{
    // Only the size and date texts change; the base class draws the row.
    CustomLookAndFeel::drawFileBrowserRow (g, width, height, file, filename, icon, translateFileSize (fileSizeDescription),
                                           translateFileTime (fileTimeDescription), isDirectory, isItemSelected,
                                           itemIndex, list);
}

void WindowLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                   juce::DirectoryContentsDisplayComponent* list,
                                                   juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                   juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    CustomLookAndFeel::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox, goUpButton);
    // Without both boxes there is nothing to line the caption up against, so the base layout
    // stays.
    if (filenameBox == nullptr || currentPathBox == nullptr)
        return;

    // The caption hangs to the left of the field, as wide as its text but never past the
    // browser's edge: the field moves right, when needed, so the caption keeps the margin the
    // path box has.
    for (auto* child : browser.getChildren())
        if (auto* caption = dynamic_cast<juce::Label*> (child); caption != nullptr && caption->getAttachedComponent() == filenameBox)
        {
            // Measured as the label measures itself.
            const auto captionWidth = juce::roundToInt (getLabelFont (*caption).getStringWidthFloat (caption->getText()) + 0.5f)
                                      + getLabelBorderSize (*caption).getLeftAndRight();
            // For example, a path box at x 10 and a caption 63 pixels wide put the limit at 73. A
            // field at 60 is moved to 73 and loses 13 pixels of width, because withLeft keeps its
            // right edge.
            const auto left = currentPathBox->getX() + captionWidth;
            if (filenameBox->getX() < left)
                filenameBox->setBounds (filenameBox->getBounds().withLeft (left));
            break;
        }
}

} // namespace kestralum
