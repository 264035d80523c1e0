/*
 * Binds a knob to a parameter through a SliderBinding, or to a disabled placeholder parameter when
 * the ID is unknown. It lays the knob out above a label area, and paints the caption in capitals
 * with the knob's value text beneath. It repaints on every value change so the text follows the
 * knob.
 */
#include "ui/RotaryControl.h"

#include "ui/ComponentStyle.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace kestralum
{
namespace
{
// An ID that names no parameter gets a disabled knob on a parameter of its own, as the
// other controls stay inert then.
juce::RangedAudioParameter& parameterOrPlaceholder (juce::AudioProcessorValueTreeState& parameters,
                                                    const juce::String& parameterID,
                                                    std::unique_ptr<juce::RangedAudioParameter>& placeholder)
{
    if (auto* parameter = parameters.getParameter (parameterID))
        return *parameter;

    // The placeholder member is declared before knob, so it already exists when knob's initializer
    // fills it here.
    const auto id = parameterID.isNotEmpty() ? parameterID : juce::String ("unknown");
    placeholder = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, 0.0f, 1.0f, 0.0f);
    return *placeholder;
}
} // namespace

RotaryControl::RotaryControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                              const juce::String& captionText, juce::Colour accent, const juce::String& tooltip,
                              bool bipolar)
    : caption (captionText),
      knob (parameterOrPlaceholder (parameters, parameterID, placeholder), parameters.undoManager)
{
    setAccentColour (*this, accent);
    knob.getProperties().set ("bipolar", bipolar);
    knob.setTooltip (tooltip);
    knob.setDescription (tooltip);
    addAndMakeVisible (knob);

    // Only a real parameter gets a binding; the placeholder knob stays inert over 0 to 1.
    if (placeholder == nullptr)
        attachment = std::make_unique<SliderBinding> (knob.getParameter(), knob, parameters.undoManager);
    else
    {
        knob.setRange (0.0, 1.0);
        setEnabled (false);
    }

    auto& parameter = knob.getParameter();
    // Alt-double-click returns to the default in the parameter's own units, e.g. 0 for the
    // placeholder.
    knob.setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                    juce::ModifierKeys::altModifier);
    knob.addListener (this);
}

RotaryControl::~RotaryControl()
{
    // The listener and binding are released before any member, the knob included, is destroyed.
    knob.removeListener (this);
    attachment.reset();
}

void RotaryControl::sliderValueChanged (juce::Slider*)
{
    repaint();
}

void RotaryControl::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // E.g. h 100, w 80: labelArea 30, avail 70, side min(48, 70, 80) = 48, y (100 - 30 - 48) / 2 =
    // 11, captionTop 61.
    labelArea = h < 64 ? 24 : 30;
    const auto avail = juce::jmax (0, h - labelArea);
    const auto side = juce::jmin (maxKnobSize, juce::jmin (avail, w));
    const auto y = (h - labelArea - side) / 2;

    knob.setBounds ((w - side) / 2, y, side, side);
    captionTop = y + side + 2;
}

void RotaryControl::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto compact = labelArea <= 24;
    // The height below the caption top, clamped to 0 when the control is too short.
    const auto rest = juce::jmax (0, getHeight() - captionTop);

    const auto upper = caption.toUpperCase();
    g.setFont (fitFontToWidth (upper, (float) w, compact ? 10.0f : 11.0f, false, 8.0f));
    g.setColour (isEnabled() ? Palette::textSecondary : Palette::textDim);
    // The caption line takes at most what is left; the value line gets the rest after it.
    const auto ch = juce::jmin (rest, compact ? 12 : 14);
    g.drawText (upper, 0, captionTop, w, ch, juce::Justification::centred, false);

    const auto text = knob.getTextFromValue (knob.getValue());
    const auto highlighted = knob.isMouseOverOrDragging() || (showFocusFrames && knob.hasKeyboardFocus (false));
    g.setFont (fitFontToWidth (text, (float) w, compact ? 11.5f : 13.0f, true, 8.0f));
    g.setColour (highlighted ? findAccentColour (this, Palette::accent) : Palette::text);
    g.drawText (text, 0, captionTop + ch, w, juce::jmin (rest - ch, compact ? 12 : 16),
                juce::Justification::centred, false);
}

} // namespace kestralum
