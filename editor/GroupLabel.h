#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestralum
{

// A small caption beside a group of controls; the text is English and drawn translated.
struct GroupLabel
{
    juce::Rectangle<int> bounds;
    juce::String text;
};

} // namespace kestralum
