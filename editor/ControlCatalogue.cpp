/*
 * Creates rotary, choice and toggle controls bound to parameters, owns them, and indexes them by
 * key so sections can place them later. Each make function returns a raw pointer that stays valid
 * until clear or destruction. adopt adds the control to currentParent when that is set. The layout
 * helpers only compute rectangles and set bounds on controls they find.
 */
#include "editor/ControlCatalogue.h"

#include "editor/SectionHost.h"
#include "ui/ChoiceControl.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/Translation.h"

namespace kestralum
{

namespace
{
    constexpr int labelLineHeight = 28;
    constexpr int labelWidth = 54;
}

ControlCatalogue::ControlCatalogue (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

ControlCatalogue::~ControlCatalogue()
{
    clear();
}

void ControlCatalogue::clear()
{
    controlsByKey.clear();
    ownedControls.clear();
}

void ControlCatalogue::adopt (const juce::String& key, std::unique_ptr<juce::Component> control)
{
    // addChildComponent does not change visibility, so setting it first makes the control show
    // once it is added.
    control->setVisible (true);

    if (currentParent != nullptr)
        currentParent->addChildComponent (*control);

    // A repeated key points the map at the newer control; the older one stays owned but
    // findControl no longer reaches it.
    controlsByKey[key] = control.get();
    ownedControls.push_back (std::move (control));
}

RotaryControl* ControlCatalogue::makeRotaryControl (const juce::String& parameterID, const juce::String& caption,
                                                    juce::Colour colour, const juce::String& tooltip, bool bipolar)
{
    // Knob captions stay English in every language.
    auto control = std::make_unique<RotaryControl> (parameters, parameterID, caption, colour, tr (tooltip), bipolar);
    auto* result = control.get();
    adopt (parameterID, std::move (control));
    return result;
}

RotaryControl* ControlCatalogue::makeRotaryControlWithKey (const juce::String& key, const juce::String& parameterID,
                                                           const juce::String& caption, juce::Colour colour,
                                                           const juce::String& tooltip)
{
    // Keyed apart from its parameter, so two controls can bind the same parameter; it is never
    // bipolar.
    auto control = std::make_unique<RotaryControl> (parameters, parameterID, caption, colour, tr (tooltip), false);
    auto* result = control.get();
    adopt (key, std::move (control));
    return result;
}

ChoiceControl* ControlCatalogue::makeChoiceControl (const juce::String& parameterID, const juce::String& caption,
                                                    juce::Colour colour, const juce::String& tooltip)
{
    auto control = std::make_unique<ChoiceControl> (parameters, parameterID, caption, colour, tr (tooltip));
    auto* result = control.get();
    adopt (parameterID, std::move (control));
    return result;
}

ToggleControl* ControlCatalogue::makeToggleControl (const juce::String& parameterID, const juce::String& caption,
                                                    juce::Colour colour, const juce::String& tooltip)
{
    auto control = std::make_unique<ToggleControl> (parameters, parameterID, caption, colour, tr (tooltip));
    control->setButtonText (tr (caption));
    auto* result = control.get();
    adopt (parameterID, std::move (control));
    return result;
}

juce::Component* ControlCatalogue::findControl (const juce::String& key) const
{
    const auto found = controlsByKey.find (key);
    return found != controlsByKey.end() ? found->second : nullptr;
}

RotaryControl* ControlCatalogue::findRotaryControl (const juce::String& key) const
{
    return dynamic_cast<RotaryControl*> (findControl (key));
}

void ControlCatalogue::placeControl (const juce::String& key, juce::Rectangle<int> bounds) const
{
    if (auto* control = findControl (key))
        control->setBounds (bounds);
}

juce::Rectangle<int> ControlCatalogue::columnOf (juce::Rectangle<int> area, int index, int count)
{
    // Integer division: 100 px in 3 columns gives width 33, at x + 0, 33 and 66, leaving 1 px at
    // the right; count must be nonzero.
    const auto width = area.getWidth() / count;
    return { area.getX() + index * width, area.getY(), width, area.getHeight() };
}

void ControlCatalogue::layoutControlRow (std::initializer_list<juce::String> keys, juce::Rectangle<int> area,
                                         int columns) const
{
    // Cells are sized by columns, not keys, so fewer keys sit centred: 300 px, 4 columns and 2
    // keys give cell 75 and start x + 75.
    const auto cell = area.getWidth() / columns;
    const auto count = (int) keys.size();
    const auto start = area.getX() + (area.getWidth() - count * cell) / 2;
    int j = 0;

    for (const auto& key : keys)
    {
        // Each control is inset 2 px per side; jmax keeps sizes at zero or more for cells under 4
        // px.
        placeControl (key, { start + j * cell + 2, area.getY(), juce::jmax (0, cell - 4), juce::jmax (0, area.getHeight()) });
        ++j;
    }
}

void ControlCatalogue::addGroupLabel (juce::Rectangle<int>& area, int rowHeight, SectionHost& host,
                                      const juce::String& key, const juce::String& text) const
{
    // Shrinks the caller's area by one row and centres a 28-px line in it: rowHeight 40 gives y =
    // top + 6.
    const auto strip = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
    const auto y = strip.getY() + (strip.getHeight() - labelLineHeight) / 2;
    const auto labelW = juce::jmin (strip.getWidth(), labelWidth);

    // The label is only recorded in host.labels; nothing here paints it.
    host.labels.push_back ({ { strip.getX(), y, labelW, labelLineHeight }, text });
    placeControl (key, { strip.getX() + labelW, y, strip.getWidth() - labelW, labelLineHeight });
}

} // namespace kestralum
