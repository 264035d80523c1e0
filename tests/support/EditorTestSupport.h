#pragma once

#include "engine/KestralumAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestralum::test
{

// A processor as the plug-in wrapper (VST 3) or the standalone wrapper would create it.
std::unique_ptr<KestralumAudioProcessor> makeProcessorFor (bool standalone);

// Delivers pending messages (asynchronous clicks, modal results).
void pumpMessages (int milliseconds = 30);

// Delivers messages until the condition holds (false after the time-out). The parameter
// tree reaches its undo manager only from its own timer, up to half a second later.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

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

// Renders the component over the skin's background gradient at `scale` and writes it as
// NAME.png into KESTRALUM_SNAPSHOT_DIR (a temporary folder when unset). Returns the image.
juce::Image writeComponentSnapshot (juce::Component& component, const juce::String& name, float scale = 1.0f);

} // namespace kestralum::test
