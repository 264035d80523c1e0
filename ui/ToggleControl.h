/*
 * Declares a toggle button that owns its parameter binding and keeps the state's undo manager,
 * which may be null, for grouping each click.
 */
#pragma once

#include "ui/ButtonBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestralum
{

// A switch button bound to one on/off parameter.
class ToggleControl : public juce::ToggleButton
{
public:
    ToggleControl (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                   const juce::String& caption, juce::Colour accent, const juce::String& tooltip);
    ~ToggleControl() override;

    void mouseDown (const juce::MouseEvent& event) override;

private:
    // Null when the parameter state has no undo manager; clicks then open no transaction.
    juce::UndoManager* undoManager;
    // Null when the parameter ID was not found.
    std::unique_ptr<ButtonBinding> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleControl)
};

} // namespace kestralum
