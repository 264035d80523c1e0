#pragma once

#include "engine/KestralumAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum::test
{

// A processor as the plug-in wrapper (VST 3) or the standalone wrapper would create it.
std::unique_ptr<KestralumAudioProcessor> makeProcessorFor (bool standalone);

// Delivers pending messages (asynchronous clicks, modal results).
void pumpMessages (int milliseconds = 30);

// A click as the framework delivers it, then the messages it posts.
void clickButton (juce::Button& button);

// The first descendant of `parent` of type T whose name, title, tooltip or button text equals `key`.
juce::Component* findDescendant (juce::Component& parent, const juce::String& key);

template <typename T>
T* findDescendantAs (juce::Component& parent, const juce::String& key)
{
    return dynamic_cast<T*> (findDescendant (parent, key));
}

// A mouse event at `position` in `component`'s coordinates.
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<int> position, bool dragged = false,
                                 juce::ModifierKeys modifiers = {});

// The topmost modal component, if it is an alert window.
juce::AlertWindow* currentAlertWindow();

// Removes every user preset file of this (temporary) home.
void clearUserPresetFolder();

// Writes the image as NAME.png into KESTRALUM_SNAPSHOT_DIR (a temporary folder when unset).
bool writeSnapshotImage (const juce::Image& image, const juce::String& name);

// Renders the component over the skin's background gradient at `scale` and writes it as
// NAME.png into KESTRALUM_SNAPSHOT_DIR (a temporary folder when unset). Returns the image.
juce::Image writeComponentSnapshot (juce::Component& component, const juce::String& name, float scale = 1.0f);

} // namespace kestralum::test
