#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// The product wordmark at the left of the header bar. It lets clicks through to the bar.
class Logo : public juce::Component
{
public:
    Logo();

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Logo)
};

} // namespace kestralum
