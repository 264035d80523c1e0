#include "ui/PopupStyle.h"

#include "ui/Palette.h"
#include "ui/WindowLookAndFeel.h"

namespace kestralum
{
namespace
{
// Owned by itself: lets go of the window's look and feel when the window is deleted.
class LookAndFeelKeeper : private juce::ComponentListener
{
public:
    LookAndFeelKeeper (juce::Component& window, std::shared_ptr<juce::LookAndFeel> style)
        : lookAndFeel (std::move (style))
    {
        window.setLookAndFeel (lookAndFeel.get());
        window.addComponentListener (this);
    }

private:
    void componentBeingDeleted (juce::Component& window) override
    {
        window.removeComponentListener (this);
        window.setLookAndFeel (nullptr);
        delete this;
    }

    std::shared_ptr<juce::LookAndFeel> lookAndFeel;
};
} // namespace

std::shared_ptr<juce::LookAndFeel> makeWindowLookAndFeel()
{
    return std::make_shared<WindowLookAndFeel>();
}

void keepLookAndFeelWith (juce::Component& window, std::shared_ptr<juce::LookAndFeel> lookAndFeel)
{
    new LookAndFeelKeeper (window, std::move (lookAndFeel));
}

void styleFileDialog()
{
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());

    if (dialog == nullptr || dynamic_cast<WindowLookAndFeel*> (&dialog->getLookAndFeel()) != nullptr)
        return;

    // The framework paints the dialog in its default grey, set on the window itself.
    dialog->setBackgroundColour (Palette::panel);
    keepLookAndFeelWith (*dialog, makeWindowLookAndFeel());

    // The title was laid out in the default colours when the dialog opened: lay it out again.
    if (auto* content = dialog->getContentComponent())
    {
        content->resized();
        content->repaint();
    }
}

void showStyledMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> callback)
{
    auto lookAndFeel = makeWindowLookAndFeel();
    menu.setLookAndFeel (lookAndFeel.get());

    // The framework deletes the menu window before it releases this callback.
    menu.showMenuAsync (options, [lookAndFeel, callback = std::move (callback)] (int result) {
        if (callback)
            callback (result);
    });
}

std::shared_ptr<juce::LookAndFeel> styleWindow (juce::Component& window)
{
    auto lookAndFeel = makeWindowLookAndFeel();
    window.setLookAndFeel (lookAndFeel.get());
    return lookAndFeel;
}

void enterStyledModalState (juce::AlertWindow& window, std::shared_ptr<juce::LookAndFeel> lookAndFeel,
                            std::function<void (int)> callback)
{
    window.setLookAndFeel (lookAndFeel.get());

    // The framework deletes the window before it releases this callback.
    window.enterModalState (true,
                            juce::ModalCallbackFunction::create ([lookAndFeel, callback = std::move (callback)] (int result) {
                                if (callback)
                                    callback (result);
                            }),
                            true);

    // The framework gives the keyboard to the first button; a dialog that asks for a text
    // gives it to its field instead, with the proposal selected so typing replaces it.
    for (auto* child : window.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
        {
            field->grabKeyboardFocus();
            field->selectAll();
            break;
        }
}

juce::Component* showStyledMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                                       juce::Component* associatedComponent)
{
    auto* window = new juce::AlertWindow (title, text, icon, associatedComponent);
    auto lookAndFeel = styleWindow (*window);
    window->setMessage (text); // laid out again in the skin's fonts
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    enterStyledModalState (*window, std::move (lookAndFeel), {});
    return window;
}

} // namespace kestralum
