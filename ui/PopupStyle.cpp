#include "ui/PopupStyle.h"

#include "ui/CustomLookAndFeel.h"

namespace kestralum
{

std::shared_ptr<juce::LookAndFeel> makeWindowLookAndFeel()
{
    return std::make_shared<CustomLookAndFeel> (CustomLookAndFeel::PaletteOnly {});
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
}

void showStyledMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                           juce::Component* associatedComponent)
{
    auto* window = new juce::AlertWindow (title, text, icon, associatedComponent);
    auto lookAndFeel = styleWindow (*window);
    window->setMessage (text); // laid out again in the skin's fonts
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    enterStyledModalState (*window, std::move (lookAndFeel), {});
}

} // namespace kestralum
