#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace kestralum
{

class ChoiceControl;
class RotaryControl;
class SectionHost;
class ToggleControl;

// Owns every parameter control of the editor and finds it by its key: the parameter
// ID, or "tune.correct", "tune.speed" and "tune.tracking" for the Tune card's second
// controls. The factories put new controls into the current parent.
class ControlCatalogue
{
public:
    explicit ControlCatalogue (juce::AudioProcessorValueTreeState& parameters);
    ~ControlCatalogue();

    RotaryControl* makeRotaryControl (const juce::String& parameterID, const juce::String& caption,
                                      juce::Colour colour, const juce::String& tooltip, bool bipolar);
    RotaryControl* makeRotaryControlWithKey (const juce::String& key, const juce::String& parameterID,
                                             const juce::String& caption, juce::Colour colour,
                                             const juce::String& tooltip);
    ChoiceControl* makeChoiceControl (const juce::String& parameterID, const juce::String& caption,
                                      juce::Colour colour, const juce::String& tooltip);
    ToggleControl* makeToggleControl (const juce::String& parameterID, const juce::String& caption,
                                      juce::Colour colour, const juce::String& tooltip);

    juce::Component* findControl (const juce::String& key) const;
    RotaryControl* findRotaryControl (const juce::String& key) const;

    // Layout helpers; every one skips a key that has no control.
    void placeControl (const juce::String& key, juce::Rectangle<int> bounds) const;
    void layoutControlRow (std::initializer_list<juce::String> keys, juce::Rectangle<int> area, int columns) const;
    // Takes a row off the top of the area: the label on its left, the control beside it.
    void addGroupLabel (juce::Rectangle<int>& area, int rowHeight, SectionHost& host, const juce::String& key,
                        const juce::String& text) const;
    static juce::Rectangle<int> columnOf (juce::Rectangle<int> area, int index, int count);

    void setCurrentParent (juce::Component& parent) noexcept { currentParent = &parent; }
    juce::Component* getCurrentParent() const noexcept { return currentParent; }

    const std::map<juce::String, juce::Component*>& getControlsByKey() const noexcept { return controlsByKey; }
    size_t size() const noexcept { return ownedControls.size(); }

    // Forgets and deletes every control (the key map first, so nothing points at a freed control).
    void clear();

private:
    void adopt (const juce::String& key, std::unique_ptr<juce::Component> control);

    juce::AudioProcessorValueTreeState& parameters;
    juce::Component* currentParent = nullptr;
    std::vector<std::unique_ptr<juce::Component>> ownedControls;
    std::map<juce::String, juce::Component*> controlsByKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlCatalogue)
};

} // namespace kestralum
