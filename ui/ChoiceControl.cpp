/*
 * Builds a captioned drop-down for one choice parameter. The constructor fills the box from the
 * parameter's choice names and binds it; resized places the box below a caption band of up to 14
 * pixels, and paint draws the caption there in capitals.
 */
#include "ui/ChoiceControl.h"

#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/Translation.h"
#include "ui/UiFont.h"

namespace kestralum
{

ChoiceControl::ChoiceControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                              const juce::String& captionText, juce::Colour accent, const juce::String& tooltip)
    : caption (captionText)
{
    setAccentColour (*this, accent);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterID)))
    {
        // Item IDs are index + 1 because a ComboBox reserves 0 for no selection; empty names are
        // skipped, leaving gaps in the IDs, and a parameter that is not a choice adds no items.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].isNotEmpty())
                box.addItem (tr (choice->choices[i]), i + 1);
    }

    box.setTooltip (tooltip);
    box.setTitle (caption);
    addAndMakeVisible (box);

    // An unknown ID leaves the box unbound rather than failing.
    if (auto* parameter = parameters.getParameter (parameterID))
        attachment = std::make_unique<ComboBoxBinding> (*parameter, box, parameters.undoManager);
}

ChoiceControl::~ChoiceControl()
{
    // Releases the binding explicitly before the box is destroyed.
    attachment.reset();
}

void ChoiceControl::resized()
{
    const auto h = getHeight();
    // Example: height 40 with a caption gives a caption band of 14, rest 26, a box 22 high placed
    // at y 16.
    const auto ch = caption.isNotEmpty() ? juce::jmin (h, 14) : 0;
    const auto rest = h - ch;
    const auto bh = juce::jmin (rest, 22);
    box.setBounds (0, ch + (rest - bh) / 2, getWidth(), bh);
}

void ChoiceControl::paint (juce::Graphics& g)
{
    if (caption.isEmpty())
        return;

    g.setFont (uiFont (10.0f, true));
    g.setColour (Palette::textSecondary);
    g.drawText (caption.toUpperCase(), 0, 0, getWidth(), juce::jmin (getHeight(), 13),
                juce::Justification::centredLeft, false);
}

} // namespace kestralum
