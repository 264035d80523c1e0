#include "engine/KestralumAudioProcessor.h"
#include "tests/support/Signals.h"
#include "ui/CircularDisplay.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/SpectrumDisplay.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Fills a scope history with a sung vowel, as the editor's timer would.
std::unique_ptr<kestralum::ScopeRing> makeRing()
{
    auto ring = std::make_unique<kestralum::ScopeRing>();
    const auto vowel = kestralum::test::makeSungVowel (220.0, 48000.0, kestralum::ScopeRing::size);
    std::copy (vowel.begin(), vowel.end(), ring->ring);
    return ring;
}

// A file playing at 48 kHz brings 1600 new samples between two ticks.
void advance (kestralum::ScopeRing& ring)
{
    ring.writeIndex = (ring.writeIndex + 1600) & (kestralum::ScopeRing::size - 1);
}

// One spectrum tick: two 2048-point analyses. The editor's timer allows 33 ms for everything.
void spectrumDisplayTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto input = makeRing();
    const auto output = makeRing();
    kestralum::SpectrumDisplay display (*input, *output, 48000.0);

    for (auto _ : state)
    {
        advance (*input);
        advance (*output);
        display.tick();
    }
}
BENCHMARK (spectrumDisplayTick)->Unit (benchmark::kMicrosecond);

// Tick and paint of the spectrum and tuning displays at their editor sizes, software-rendered,
// while a file plays.
void spectrumAndTuningPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    kestralum::applySkin (0);
    kestralum::KestralumAudioProcessor processor;
    processor.displayState.hasPitch = true;
    processor.displayState.pitchHz = 221.0f;
    processor.displayState.targetNote = 57.0f;
    const auto input = makeRing();
    const auto output = makeRing();
    kestralum::SpectrumDisplay spectrum (*input, *output, 48000.0);
    kestralum::CircularDisplay tuning (processor.displayState, processor.parameters, *output);
    spectrum.setSize (312, 96);
    tuning.setSize (284, 284);
    juce::Image image (juce::Image::ARGB, 312, 284, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        advance (*input);
        advance (*output);
        spectrum.tick();
        tuning.tick();
        spectrum.paint (g);
        tuning.paint (g);
    }
}
BENCHMARK (spectrumAndTuningPaint)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
// The tuning display with no audio, its sphere's area painted after every tick whether or not
// the tick asked for it: the cost of a sphere repaint.
void tuningDisplayAtRest (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    kestralum::applySkin (0);
    kestralum::KestralumAudioProcessor processor;
    const auto output = std::make_unique<kestralum::ScopeRing>();
    kestralum::CircularDisplay tuning (processor.displayState, processor.parameters, *output);
    tuning.setSize (284, 284);
    juce::Image image (juce::Image::ARGB, 284, 284, true);
    const auto sphere = juce::Rectangle<int> (40, 40, 204, 204);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (sphere);
        tuning.tick();
        tuning.paint (g);
    }
}
BENCHMARK (tuningDisplayAtRest)->Unit (benchmark::kMicrosecond);

// Collects what a component asks to have repainted, as its window would.
class RequestedArea : public juce::CachedComponentImage
{
public:
    explicit RequestedArea (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paint (g); }
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override { regions.add (area); return true; }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> regions;
};

// The same at rest, painting only what each tick asks for, over a backdrop picture as
// the editor does: the pixel work of the idle editor's refresh. A resting sphere asks for
// nothing, so only the backdrop copy remains.
void tuningDisplayAtRestAsAsked (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    kestralum::applySkin (0);
    kestralum::KestralumAudioProcessor processor;
    const auto output = std::make_unique<kestralum::ScopeRing>();
    kestralum::CircularDisplay tuning (processor.displayState, processor.parameters, *output);
    tuning.setSize (284, 284);
    tuning.setVisible (true);
    auto* requested = new RequestedArea (tuning);
    tuning.setCachedComponentImage (requested);
    juce::Image backdrop (juce::Image::ARGB, 284, 284, true);
    juce::Graphics (backdrop).fillAll (juce::Colours::darkslategrey);
    juce::Image image (juce::Image::ARGB, 284, 284, true);

    for (int t = 0; t < 3; ++t)
        tuning.tick();

    for (auto _ : state)
    {
        requested->regions.clear();
        tuning.tick();
        juce::Graphics g (image);
        g.reduceClipRegion (requested->regions);
        g.drawImageAt (backdrop, 0, 0);
        tuning.paint (g);
    }
}
BENCHMARK (tuningDisplayAtRestAsAsked)->Unit (benchmark::kMicrosecond);
} // namespace
