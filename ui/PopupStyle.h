#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestralum
{

// Popup menus, message boxes and dialogs are windows of their own, which the framework
// would draw in its default grey. Each gets its own look and feel in the current skin,
// kept alive by the window's completion callback, so a window that outlives the editor
// that opened it still draws and closes safely.

std::shared_ptr<juce::LookAndFeel> makeWindowLookAndFeel();

// Sets the look and feel on a window that the framework owns and deletes, and keeps the
// look and feel alive until the window is deleted.
void keepLookAndFeelWith (juce::Component& window, std::shared_ptr<juce::LookAndFeel> lookAndFeel);

// Where the framework draws the file dialog itself (on Linux without a system dialog),
// gives the dialog just opened the skin; with a system dialog it does nothing.
void styleFileDialog();

// Gives the field the keyboard with its text selected, so typing replaces it; taken again
// while the window it is in comes up and cannot take the keyboard yet.
void focusTextField (juce::TextEditor& field);

// Gives the file dialog just opened (where the framework draws it) the keyboard in its file
// name field, the name selected. Once for each dialog.
void focusFileNameField();

// Shows the menu asynchronously in the skin's look and feel; callback gets the chosen id.
void showStyledMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> callback);

// Gives a new dialog the skin's look and feel; call it before adding buttons and editors,
// so they are measured with the fonts they are drawn with.
std::shared_ptr<juce::LookAndFeel> styleWindow (juce::Component& window);

// Makes the dialog modal without blocking; it deletes itself when dismissed, then calls
// back with its result and releases the look and feel.
void enterStyledModalState (juce::AlertWindow& window, std::shared_ptr<juce::LookAndFeel> lookAndFeel,
                            std::function<void (int)> callback);

// A message box with one "OK" button in the skin's look and feel; returns it (it deletes
// itself when dismissed).
juce::Component* showStyledMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                                       juce::Component* associatedComponent);

} // namespace kestralum
