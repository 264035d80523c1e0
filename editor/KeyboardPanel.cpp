/*
 * Sizes the panel from the shared geometry and, when a keyboard is given, sets its bounds through
 * local().
 */
#include "editor/KeyboardPanel.h"

#include "editor/PanelGeometry.h"

namespace kestralum
{

void KeyboardPanel::layout (const PanelGeometry& g, juce::Component* keyboard)
{
    setBounds (g.keyboardPanel());

    if (keyboard != nullptr)
        keyboard->setBounds (local ({ 38, g.bottomTop + 34, 1018, 88 }));
}

} // namespace kestralum
