/*
 * A rotary slider bound to one RangedAudioParameter. Drags open a named undo transaction in
 * mouseDown and leave the rest to juce::Slider. Key steps, menu resets and typed values all go
 * through setValueAsUndoStep, which opens its own transaction and wraps the change in a begin/end
 * gesture. The menu and the value window are asynchronous, so each callback holds a SafePointer
 * and does nothing if the knob was deleted meanwhile.
 */
#include "ui/Knob.h"

#include "ui/PopupStyle.h"
#include "ui/Translation.h"

namespace kestralum
{

Knob::Knob (juce::RangedAudioParameter& p, juce::UndoManager* um)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      parameter (p),
      undoManager (um)
{
    // The arc runs from 1.22π to 2.78π, a 1.56π sweep whose midpoint 2π is the top, leaving a
    // 0.44π gap centred on the bottom; true stops a drag at the ends instead of wrapping.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    setVelocityBasedMode (false);
    setMouseDragSensitivity (220);
    setScrollWheelEnabled (true);
    setPopupMenuEnabled (false);
    setWantsKeyboardFocus (true);
    setTitle (parameter.getName (64));
}

Knob::~Knob() = default;

double Knob::defaultValue() const
{
    // getDefaultValue is normalised to 0..1, so it is mapped back into the parameter's range
    // before it is set: a normalised 0.5 on a linear -24..24 range gives 0.
    return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
}

void Knob::setValueAsUndoStep (double value)
{
    // A fresh transaction keeps this step from merging into the undo step before it.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    // A step from the keys or the menu is a whole gesture for the host, as a drag is.
    parameter.beginChangeGesture();
    // Synchronous notification lets listeners see the change while the gesture is still open.
    setValue (value, juce::sendNotificationSync);
    parameter.endChangeGesture();
}

void Knob::mouseDown (const juce::MouseEvent& event)
{
    // Handled before the slider, so a right click never starts a drag.
    if (event.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (undoManager != nullptr)
        undoManager->beginNewTransaction (parameter.getName (64));

    juce::Slider::mouseDown (event);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto start = getMinimum();
    const auto end = juce::jmax (getMaximum(), start);
    // One press moves 1/50 of the range, or 1/500 with Shift: on 0..100 that is 2 or 0.2. jmax
    // keeps end at or above start, so jlimit never gets an inverted range.
    auto step = (end - start) / (key.getModifiers().isShiftDown() ? 500.0 : 50.0);

    // A coarser slider interval wins, so each press moves at least one notch: interval 1 on 0..10
    // turns the 0.2 step into 1.
    if (getInterval() > 0.0)
        step = juce::jmax (getInterval(), step);

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
    {
        setValueAsUndoStep (juce::jlimit (start, end, getValue() + step));
        return true;
    }

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
    {
        setValueAsUndoStep (juce::jlimit (start, end, getValue() - step));
        return true;
    }

    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        setValueAsUndoStep (defaultValue());
        return true;
    }

    return false;
}

juce::PopupMenu Knob::buildContextMenu()
{
    juce::PopupMenu menu;
    // The name is interface text; the value text stays as the parameter writes it.
    menu.addSectionHeader (tr (parameter.getName (64)) + ": " + getTextFromValue (getValue()));
    menu.addItem (resetToDefaultItem, tr ("Reset to Default"));
    menu.addItem (enterValueItem, tr ("Enter Value..."));

    // Only the nearest editor can speak for the host; an editor without a host context ends the search.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
    {
        if (auto* context = editor->getHostContext())
        {
            if (auto hostMenu = context->getContextMenuForParameter (&parameter))
            {
                menu.addSeparator();
                menu.addSubMenu (tr ("Host"), hostMenu->getEquivalentPopupMenu());
            }
        }
    }

    return menu;
}

void Knob::showContextMenu()
{
    juce::Component::SafePointer<Knob> safeThis (this);

    showStyledMenu (buildContextMenu(), juce::PopupMenu::Options().withTargetComponent (this),
                    [safeThis] (int result)
                    {
                        if (safeThis != nullptr)
                            safeThis->contextMenuItemChosen (result);
                    });
}

void Knob::contextMenuItemChosen (int result)
{
    // Any other result, such as 0 when the menu is dismissed, changes nothing here.
    if (result == resetToDefaultItem)
        setValueAsUndoStep (defaultValue());
    else if (result == enterValueItem)
        showValueEntry();
}

void Knob::showValueEntry()
{
    auto* window = new juce::AlertWindow (tr (parameter.getName (64)), tr ("Enter a new value:"),
                                          juce::MessageBoxIconType::NoIcon, this);
    auto windowStyle = styleWindow (*window);
    window->setMessage (tr ("Enter a new value:"));
    window->addTextEditor ("value", getTextFromValue (getValue()), {}, false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Held as a SafePointer, so getValueEntryWindow and valueEntryFinished see null once the
    // window is gone.
    valueWindow = window;
    juce::Component::SafePointer<Knob> safeThis (this);

    enterStyledModalState (*window, std::move (windowStyle),
                           [safeThis] (int result)
                           {
                               if (safeThis != nullptr)
                                   safeThis->valueEntryFinished (result);
                           });
}

void Knob::valueEntryFinished (int result)
{
    auto* window = valueWindow.getComponent();

    // Cancel and Escape give 0, OK and Return give 1; only 1 with the window still present applies
    // the text.
    if (result != 1 || window == nullptr)
        return;

    // Parsed by the slider's text conversion and then clamped like a key step, so a typed value
    // outside the range lands on its nearer end.
    const auto value = getValueFromText (window->getTextEditorContents ("value"));
    const auto start = getMinimum();
    setValueAsUndoStep (juce::jlimit (start, juce::jmax (getMaximum(), start), value));
}

} // namespace kestralum
