#pragma once

#include "engine/DisplayState.h"
#include "ui/Animated.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestralum
{

// One bar per vocoder band, low bands on the left, with slowly falling peak marks.
class VocoderBandsDisplay : public juce::Component,
                            public juce::SettableTooltipClient,
                            public Animated
{
public:
    static constexpr int maxBands = 32;

    explicit VocoderBandsDisplay (const DisplayState& state);

    void tick() override;
    void paint (juce::Graphics& g) override;

    int getCount() const noexcept { return count; }
    // The band count as the display writes it, in the interface language ("16 BANDS").
    juce::String getCaption() const;
    float getLevel (int band) const noexcept { return level[band]; }
    float getPeak (int band) const noexcept { return peak[band]; }

private:
    const DisplayState* state;
    float level[maxBands] {};
    float peak[maxBands] {};
    int count = 16;
    // Bar and peak heights (0..1) as the last repaint showed them, and their count.
    float shownLevel[maxBands] {};
    float shownPeak[maxBands] {};
    int shownCount = 16;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderBandsDisplay)
};

} // namespace kestralum
