/*
 * Styles a toggle button, binds it through ButtonBinding to the named parameter and, on each
 * press, opens a new undo transaction named after its caption so each click can be undone on its
 * own.
 */
#include "ui/ToggleControl.h"

#include "ui/ComponentStyle.h"

namespace kestralum
{

ToggleControl::ToggleControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                              const juce::String& caption, juce::Colour accent, const juce::String& tooltip)
    : undoManager (parameters.undoManager)
{
    setAccentColour (*this, accent);
    setButtonText (caption);
    setTooltip (tooltip);
    setTitle (caption);

    // An unknown ID leaves the button unbound rather than failing.
    if (auto* parameter = parameters.getParameter (parameterID))
        attachment = std::make_unique<ButtonBinding> (*parameter, *this, parameters.undoManager);
}

ToggleControl::~ToggleControl()
{
    // The binding goes first, while the button it holds a reference to is still whole.
    attachment.reset();
}

void ToggleControl::mouseDown (const juce::MouseEvent& event)
{
    // The transaction opens before the base class handles the press, so the change the click makes
    // lands in it.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (getButtonText());

    juce::ToggleButton::mouseDown (event);
}

} // namespace kestralum
