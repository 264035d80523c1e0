/*
 * Walks up to the enclosing audio processor editor; a component outside any editor is its own
 * anchor.
 */
#include "editor/DialogAnchor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestralum
{

juce::Component* dialogAnchorFor (juce::Component& component)
{
    if (auto* editor = component.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;

    return &component;
}

} // namespace kestralum
