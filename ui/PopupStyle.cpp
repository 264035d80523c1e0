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

// Owned by itself: once the window has gone, draws the windows that were beneath it anew
// where it was. The system's word that they show again there is not to be relied on: without
// a window manager it may never come, and the box stays drawn until something else repaints.
class RepaintBelowWhenGone : private juce::ComponentListener
{
public:
    explicit RepaintBelowWhenGone (juce::Component& window) : area (window.getScreenBounds())
    {
        window.addComponentListener (this);
    }

private:
    void componentMovedOrResized (juce::Component& window, bool, bool) override
    {
        if (window.isOnDesktop())
            area = window.getScreenBounds();
    }

    void componentVisibilityChanged (juce::Component& window) override
    {
        if (! window.isVisible())
            repaintBelow (area, &window);
    }

    void componentBeingDeleted (juce::Component& window) override
    {
        window.removeComponentListener (this);
        repaintBelow (area, &window);
        delete this;
    }

    // After the window's own removal has reached the system.
    static void repaintBelow (juce::Rectangle<int> screenArea, juce::Component* gone)
    {
        juce::MessageManager::callAsync ([screenArea, gone]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* below = desktop.getComponent (i); below != nullptr && below != gone && below->isShowing())
                {
                    const auto local = below->getLocalArea (nullptr, screenArea).getIntersection (below->getLocalBounds());
                    if (! local.isEmpty())
                        below->repaint (local);
                }
        });
    }

    juce::Rectangle<int> area;
};

// Owned by itself: gives a dialog's field the keyboard once its window can take it. A window
// just shown may not be mapped yet (the system then keeps the keyboard where it was while the
// field already shows a caret), and a window manager may hand the keyboard elsewhere as it
// maps the window: until the window has held the keyboard, with the field, for a few ticks,
// both are taken again. It gives up after a few seconds, so a user who has gone to another
// application meanwhile is left there.
class FieldFocusKeeper : private juce::Timer,
                         private juce::ComponentListener
{
public:
    explicit FieldFocusKeeper (juce::TextEditor& fieldToFocus) : field (fieldToFocus)
    {
        field.addComponentListener (this);
        take();
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        // A window opened over this one (a prompt) has the keyboard now.
        if (++ticks > 80 || steadyTicks >= 6 || field.isCurrentlyBlockedByAnotherModalComponent())
        {
            field.removeComponentListener (this);
            delete this;
            return;
        }

        auto* peer = field.getPeer();
        if (peer != nullptr && peer->isFocused() && field.hasKeyboardFocus (false))
            ++steadyTicks;
        else
            take();
    }

    void componentBeingDeleted (juce::Component&) override
    {
        field.removeComponentListener (this);
        delete this;
    }

    void take()
    {
        steadyTicks = 0;
        if (! field.isShowing())
            return;

        // The framework asks the system for the keyboard only when the field is not already
        // its focused component, which it may believe while the window does not have it.
        if (auto* peer = field.getPeer(); peer != nullptr && ! peer->isFocused())
            peer->grabFocus();

        if (! field.hasKeyboardFocus (false))
        {
            field.grabKeyboardFocus();
            field.selectAll();
        }
    }

    juce::TextEditor& field;
    int ticks = 0, steadyTicks = 0;
};
} // namespace

std::shared_ptr<juce::LookAndFeel> makeWindowLookAndFeel()
{
    return std::make_shared<WindowLookAndFeel>();
}

void keepLookAndFeelWith (juce::Component& window, std::shared_ptr<juce::LookAndFeel> lookAndFeel)
{
    new LookAndFeelKeeper (window, std::move (lookAndFeel));
    new RepaintBelowWhenGone (window);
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

void focusTextField (juce::TextEditor& field)
{
    field.grabKeyboardFocus();
    field.selectAll();
    new FieldFocusKeeper (field);
}

void focusFileNameField()
{
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    if (dialog == nullptr || dialog->getProperties().contains ("nameFieldFocused"))
        return;
    dialog->getProperties().set ("nameFieldFocused", true);

    // The file browser's one text field is the file name: what is typed there is the choice,
    // and it replaces a proposed name.
    std::function<juce::TextEditor* (juce::Component&)> findField = [&findField] (juce::Component& parent) -> juce::TextEditor*
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                return field;
            if (auto* found = findField (*child))
                return found;
        }
        return nullptr;
    };

    for (auto* child : dialog->getContentComponent() != nullptr ? dialog->getContentComponent()->getChildren()
                                                                : dialog->getChildren())
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
            if (auto* field = findField (*browser))
                focusTextField (*field);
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
    new RepaintBelowWhenGone (window);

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
            focusTextField (*field);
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
