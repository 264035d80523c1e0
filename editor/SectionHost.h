#pragma once

#include "editor/GroupLabel.h"
#include "editor/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kestralum
{

// Paints the titles, status texts and group labels of the panels whose controls it
// hosts. It draws no panel background: the glass comes from the canvas backdrop or
// from the module card behind it.
class SectionHost : public juce::Component
{
public:
    SectionHost() = default;
    ~SectionHost() override = default;

    void paint (juce::Graphics& g) override;

    // Where a section's status text goes: after its title, or its own status area.
    static juce::Rectangle<float> statusBox (const Section& section);

    static juce::Font titleFont();
    static juce::Font statusFont();
    static juce::Font labelFont();

    std::vector<Section> sections;
    std::vector<GroupLabel> labels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionHost)
};

} // namespace kestralum
