/*
 * Drives the processor with a two-second synthetic sung vowel and a held three-note chord, then
 * renders its displays into PNG snapshots for a person to inspect. The harness calls beforeBlock
 * before each audio block. Every third call, that callback copies the processor's input and output
 * FIFOs into two scope histories and ticks every display, as the editor's timer would. After the
 * run, a few readouts are checked. Then, for each skin, all displays are painted onto one panel
 * image and the tuning display onto an enlarged image, and both are written to a snapshot
 * directory.
 */
#include "tests/support/ProcessorHarness.h"
#include "tests/support/Signals.h"
#include "ui/CircularDisplay.h"
#include "ui/EnvelopeDisplay.h"
#include "ui/LevelMeter.h"
#include "ui/LfoDisplay.h"
#include "ui/Palette.h"
#include "ui/ScopeRing.h"
#include "ui/SpectrumDisplay.h"
#include "ui/Translation.h"
#include "ui/VocoderBandsDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestralum
{
namespace
{

// Writes the image as a PNG, replacing any existing file. The file is deleted first because a JUCE
// FileOutputStream on an existing file writes from its end, which would leave old bytes in front
// of the new image.
void writePng (const juce::Image& image, juce::File file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    // Inside this void helper, a failed assertion only returns from the helper. The calling test
    // continues, but it is marked as failed.
    ASSERT_TRUE (stream.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// A sung phrase through the processor, its displays ticked as the editor's timer
// would, then drawn side by side in every skin for a person to look at.
TEST (DisplayGallery, SungVowelThroughTheProcessorInEverySkin)
{
    setInterfaceLanguage ("en");
    test::ProcessorHarness harness (48000.0, 512);
    harness.loadInit();
    harness.set ("rootNote", 9.0f); // A major
    harness.set ("scale", 1.0f);
    harness.set ("correction", 0.8f);
    harness.set ("formant", 3.0f);
    harness.set ("character", 0.4f);
    harness.set ("vocMix", 0.5f);
    harness.set ("synthBlend", 0.3f);
    harness.set ("lfo1Dest", 1.0f);
    harness.set ("lfo2Dest", 2.0f);
    harness.set ("lfo2Shape", 1.0f);
    harness.set ("attack", 40.0f);
    harness.set ("release", 900.0f);
    harness.prepare();

    auto& processor = *harness.processor;
    auto& state = processor.displayState;
    auto inputScope = std::make_unique<ScopeRing>();
    auto outputScope = std::make_unique<ScopeRing>();

    LevelMeter inputMeter (state, 0), outputMeter (state, 1);
    LfoDisplay lfo1 (state, processor.parameters, 0), lfo2 (state, processor.parameters, 1);
    EnvelopeDisplay envelope (processor.parameters, state);
    VocoderBandsDisplay bands (state);
    SpectrumDisplay spectrum (*inputScope, *outputScope, 48000.0);
    CircularDisplay tuning (state, processor.parameters, *outputScope);

    // Each display appears twice in this record: as a Component, for its bounds and painting, and
    // as an Animated, for ticking. Both pointers refer to the same object.
    struct Placed
    {
        juce::Component* component;
        Animated* animated;
        juce::Rectangle<int> bounds;
    };

    const std::vector<Placed> placed {
        { &spectrum, &spectrum, { 16, 16, 312, 96 } },        { &bands, &bands, { 16, 128, 312, 96 } },
        { &tuning, &tuning, { 344, 16, 284, 284 } },           { &inputMeter, &inputMeter, { 644, 16, 36, 114 } },
        { &outputMeter, &outputMeter, { 684, 16, 58, 114 } }, { &lfo1, &lfo1, { 16, 240, 84, 72 } },
        { &lfo2, &lfo2, { 16, 320, 84, 72 } },                 { &envelope, &envelope, { 116, 240, 212, 152 } },
    };

    for (const auto& p : placed)
        p.component->setBounds (p.bounds);

    // An "ah" a little sharp of A3 with a three-note chord held on the keys.
    juce::MidiBuffer midi;
    for (const int note : { 57, 61, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    // Counts audio blocks so the displays are only updated on every third one. At 512 samples and
    // 48 kHz, three blocks are 3 × 512 / 48000 = 32 ms.
    int blocks = 0;
    harness.beforeBlock = [&] (int)
    {
        // About every 33 ms, as the editor's timer.
        if (++blocks % 3 != 0)
            return;

        // The scope histories are refreshed before the ticks, so the spectrum and the tuning
        // display see this frame's audio rather than the previous frame's.
        inputScope->pullFrom (processor.inputFifo);
        outputScope->pullFrom (processor.outputFifo);

        for (const auto& p : placed)
            p.animated->tick();
    };

    // The input is 48000 × 2 samples, which is two seconds. Its pitch is MIDI 57.3, three tenths
    // of a semitone above note 57, so the tuning readout is expected to round it to A3.
    harness.run (test::makeSungVowel (test::midiToHz (57.3), 48000.0, 48000 * 2, 0.6f), midi);

    EXPECT_EQ (tuning.getNoteText(), "A3");
    EXPECT_NE (inputMeter.getReadoutText(), "--");
    // Checks 160 output bands starting from getOutputBands(); at least one must be above -40.
    EXPECT_GT (*std::max_element (spectrum.getOutputBands(), spectrum.getOutputBands() + 160), -40.0f);

    // Uses KESTRALUM_SNAPSHOT_DIR if it is set, otherwise a kestralum-snapshots folder in the temp
    // directory. The later paints read the palette colours in effect at the time they run.
    const auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "KESTRALUM_SNAPSHOT_DIR",
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-snapshots").getFullPathName()));
    ASSERT_TRUE (dir.createDirectory());

    for (int skin = 0; skin < kNumSkins; ++skin)
    {
        // applySkin replaces the Palette colours that the background, the panel and every
        // display's paint read, so it must run before any painting in this iteration.
        applySkin (skin);
        juce::Image image (juce::Image::ARGB, 758, 408, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (image.getBounds().toFloat().reduced (4.0f), 14.0f);

        for (const auto& p : placed)
        {
            // Each display is painted in its own coordinates. The saved state restores the origin
            // and the clip after each one, so offsets do not build up from one display to the
            // next.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (p.bounds.getPosition());
            g.reduceClipRegion (p.bounds.withZeroOrigin());
            p.component->paint (g);
        }

        writePng (image, dir.getChildFile ("displays-skin" + juce::String (skin) + ".png"));

        // The tuning display again at twice the size, for its fine detail.
        juce::Image zoomed (juce::Image::ARGB, 568, 568, true);
        juce::Graphics zg (zoomed);
        zg.fillAll (Palette::panel);
        // The tuning display is 284 pixels square, so a scale of 2 fills the 568 × 568 image
        // exactly.
        zg.addTransform (juce::AffineTransform::scale (2.0f));
        tuning.paint (zg);
        writePng (zoomed, dir.getChildFile ("tuning-skin" + juce::String (skin) + ".png"));
    }

    // Palette colours are global, so skin 0 is restored for any test that runs after this one.
    applySkin (0);
}

} // namespace
} // namespace kestralum
