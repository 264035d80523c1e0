/*
 * Drives the editor's periodic tick against a live processor and checks what each tick produces. A
 * tick drains the input and output sample FIFOs into the scopes and ticks the animated components
 * in a fixed order. It also turns parameters and displayState fields into status text and colours,
 * card badges, dimmed or hidden controls and a voice verdict. EditorTickTest extends
 * PluginEditorTest, which supplies editor and processor, and adds readers for canvas section 1 and
 * for a card's first section. Each test sets parameters or displayState, calls tickEditor, then
 * reads results; the last tests cover repaints and the tick rate at rest, off and on screen.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "editor/HeaderBar.h"
#include "editor/PresetBrowser.h"
#include "editor/SourceBar.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/EditorFixture.h"
#include "ui/Animated.h"
#include "ui/CircularDisplay.h"
#include "ui/EnvelopeDisplay.h"
#include "ui/KeyboardDisplay.h"
#include "ui/LevelMeter.h"
#include "ui/LfoDisplay.h"
#include "ui/Palette.h"
#include "ui/SpectrumDisplay.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"
#include "ui/VocoderBandsDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

namespace kestralum
{
namespace
{

using Editor = KestralumAudioProcessorEditor;
using namespace kestralum::testing;

class EditorTickTest : public PluginEditorTest
{
protected:
    // Index 1 of the canvas sections is where these tests read the tuning status; sections 2 to 4
    // are read directly further down.
    const Section& tuningStatus() const { return editor->getCanvas().sections[1]; }

    // The status strip of a card that has been laid out open at least once.
    const Section& cardStrip (size_t card) const
    {
        const auto& sections = editor->getModuleCard (card)->content.sections;
        // A function-local static empty Section gives a reference that stays valid when the card
        // has no sections, so the failed expectation is reported without indexing an empty vector.
        static const Section none;
        EXPECT_FALSE (sections.empty()) << "card " << card << " was never laid out";
        return sections.empty() ? none : sections.front();
    }

    ModuleCard& card (size_t index) const { return *editor->getModuleCard (index); }

    // Values go in as the parameter's own units: the calls below pass choice indexes, such as 4.0
    // for laNote.
    void set (const char* id, float value) { setParameter (*processor, id, value); }
};

TEST_F (EditorTickTest, DrainsBothQueuesIntoTheScopesAndTicksTheDisplaysInOrder)
{
    // Two 300-sample ramps of opposite sign and slope, so each scope can be matched to its own
    // FIFO and any swap or reordering shows.
    std::vector<float> in (300), out (300);

    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i] = 0.001f * (float) i;
        out[i] = -0.002f * (float) i;
    }

    processor->inputFifo.push (in.data(), (int) in.size());
    processor->outputFifo.push (out.data(), (int) out.size());
    // A non-zero output peak gives the output meter something to show, checked at the end.
    processor->displayState.outputPeak[0] = 0.5f;
    processor->displayState.outputPeak[1] = 0.5f;
    tickEditor (*editor);

    // One tick takes all 300 ready samples from each FIFO.
    EXPECT_EQ (processor->inputFifo.getNumReady(), 0);
    EXPECT_EQ (processor->outputFifo.getNumReady(), 0);

    std::vector<float> latest (300);
    editor->getInputScope().copyLatest (latest.data(), 300);
    EXPECT_EQ (latest, in);
    editor->getOutputScope().copyLatest (latest.data(), 300);
    EXPECT_EQ (latest, out);

    // Twelve entries in tick order; the two LfoDisplay and the two LevelMeter entries differ only
    // by position, which puts the meters at indexes 10 and 11.
    const std::vector<const std::type_info*> order { &typeid (HeaderBar), &typeid (PresetBrowser), &typeid (SpectrumDisplay), &typeid (CircularDisplay),
                                                      &typeid (VocoderBandsDisplay), &typeid (SourceBar),
                                                      &typeid (EnvelopeDisplay),
                                                      &typeid (LfoDisplay), &typeid (LfoDisplay),
                                                      &typeid (KeyboardDisplay), &typeid (LevelMeter),
                                                      &typeid (LevelMeter) };
    const auto& animated = editor->getAnimatedComponents();
    // Asserted rather than expected, since the loop below indexes both vectors up to order.size().
    ASSERT_EQ (animated.size(), order.size());

    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_TRUE (typeid (*animated[i]) == *order[i]) << "entry " << i;

    // The type list cannot tell the two meters apart; getKind 0 and 1 do.
    auto* inputMeter = dynamic_cast<LevelMeter*> (animated[10]);
    auto* outputMeter = dynamic_cast<LevelMeter*> (animated[11]);
    EXPECT_EQ (inputMeter->getKind(), 0);
    EXPECT_EQ (outputMeter->getKind(), 1);
    // Both output peak channels were set to 0.5 before the tick, so a positive channel-0 level
    // shows the meter read them on that tick.
    EXPECT_GT (outputMeter->getLevel (0), 0.0f) << "the meters were ticked";
}

TEST_F (EditorTickTest, TuneStatusFollowsBypassKeysAndCorrection)
{
    // With default parameters and nothing set in displayState the tuning status is empty.
    tickEditor (*editor);
    EXPECT_TRUE (tuningStatus().statusText.isEmpty());

    set ("bypass", 1.0f);
    tickEditor (*editor);
    EXPECT_EQ (tuningStatus().statusText, "BYPASS IS ON - NOTHING IS PROCESSED");
    EXPECT_EQ (tuningStatus().statusColour, Palette::danger);
    // The Tune card's strip carries the same text as the canvas section.
    EXPECT_EQ (cardStrip (Editor::tuneCard).statusText, tuningStatus().statusText) << "the Tune card shows the same";

    set ("bypass", 0.0f);
    // keysSetNote is written straight into displayState; bypass is cleared first so only the keys
    // flag is active.
    processor->displayState.keysSetNote = true;
    tickEditor (*editor);
    EXPECT_EQ (tuningStatus().statusText, "KEYS SET THE NOTE - SCALE IS NOT USED");
    EXPECT_EQ (tuningStatus().statusColour, Palette::accent);

    // Cleared so that only correction and mode vary in the cases below.
    processor->displayState.keysSetNote = false;

    struct Case
    {
        float correction;
        int mode;
        const char* expected;
    };

    // Mode 0 warns at 0.004 but not at 0.005, so its cut-off lies between them; at full correction
    // mode 2 still warns while mode 1 does not.
    for (const auto& c : { Case { 0.004f, 0, "TUNING OFF - RAISE CORRECT" }, Case { 0.005f, 0, "" },
                           Case { 1.0f, 2, "TUNING OFF - RAISE CORRECT" }, Case { 1.0f, 1, "" } })
    {
        set ("correction", c.correction);
        set ("correctMode", (float) c.mode);
        tickEditor (*editor);
        EXPECT_EQ (tuningStatus().statusText, c.expected) << c.correction << " mode " << c.mode;
    }

    // Read after the loop, whose last case shows no text, yet the colour still reads
    // Palette::warning.
    EXPECT_EQ (tuningStatus().statusColour, Palette::warning);
}

TEST_F (EditorTickTest, LayerStatusesAndBadges)
{
    auto& state = processor->displayState;
    set ("laOn", 1.0f);
    set ("laNote", 1.0f); // Chord 2
    set ("chordType", 0.0f); // Keys Only
    set ("lbOn", 0.0f);
    tickEditor (*editor);

    // Layer A is on with a chord note while the chord type takes keys only, so it warns; layer B
    // is off and gets no badge.
    EXPECT_EQ (cardStrip (Editor::layerACard).statusText, "NEEDS A CHORD");
    EXPECT_EQ (cardStrip (Editor::layerACard).statusColour, Palette::warning);
    EXPECT_EQ (card (Editor::layerACard).getBadgeText(), "ON");
    EXPECT_EQ (card (Editor::layerBCard).getBadgeText(), "");

    // While held keys set the note the layer sings it, or nothing when silent.
    state.keysSetNote = true;
    state.layerNote[0] = 61.0f;
    tickEditor (*editor);
    // MIDI note 61 is named C#4, with 60 as C4.
    EXPECT_EQ (cardStrip (Editor::layerACard).statusText, "SINGING C#4");
    EXPECT_EQ (cardStrip (Editor::layerACard).statusColour, Palette::textSecondary);

    state.layerNote[0] = -1.0f;
    tickEditor (*editor);
    // With layerNote at -1 the strip is empty even though keys set the note.
    EXPECT_EQ (cardStrip (Editor::layerACard).statusText, "");

    set ("laNote", 4.0f); // Arp with the arpeggiator off
    tickEditor (*editor);
    EXPECT_EQ (cardStrip (Editor::layerACard).statusText, "ARP IS OFF");

    set ("laOn", 0.0f);
    tickEditor (*editor);
    // Switching the layer off replaces the arp message, dims the colour and removes the badge.
    EXPECT_EQ (cardStrip (Editor::layerACard).statusText, "OFF");
    EXPECT_EQ (cardStrip (Editor::layerACard).statusColour, Palette::textDim);
    EXPECT_EQ (card (Editor::layerACard).getBadgeText(), "");
}

TEST_F (EditorTickTest, SynthModulationAndEffectsBadges)
{
    // Everything off: blend and vocoder mix at 0, no LFO destination and every effect switch off,
    // so the synth, modulation and effects badges are all empty.
    set ("synthBlend", 0.0f);
    set ("vocMix", 0.0f);
    set ("lfo1Dest", 0.0f);
    set ("lfo2Dest", 0.0f);

    for (const auto* id : { "eqOn", "driveOn", "filterOn", "chorusOn", "delayOn", "reverbOn" })
        set (id, 0.0f);

    tickEditor (*editor);
    EXPECT_EQ (card (Editor::synthCard).getBadgeText(), "");
    EXPECT_EQ (card (Editor::modulationCard).getBadgeText(), "");
    EXPECT_EQ (card (Editor::effectsCard).getBadgeText(), "");
    // Canvas section 2 asks for mix while both mixes are at 0.
    EXPECT_EQ (editor->getCanvas().sections[2].statusText, "OFF - RAISE MIX");

    // The synth sounds as the vocoder's carrier even with its own blend at 0.
    set ("vocMix", 0.02f);
    set ("vocSource", 0.0f);
    // Destinations 3 and 5 are both non-zero, so both LFOs count and the badge reads 2 ON; the six
    // effect switches give 6 ON.
    set ("lfo1Dest", 3.0f);
    set ("lfo2Dest", 5.0f);

    for (const auto* id : { "eqOn", "driveOn", "filterOn", "chorusOn", "delayOn", "reverbOn" })
        set (id, 1.0f);

    tickEditor (*editor);
    EXPECT_EQ (card (Editor::synthCard).getBadgeText(), "ON");
    EXPECT_EQ (card (Editor::modulationCard).getBadgeText(), "2 ON");
    EXPECT_EQ (card (Editor::effectsCard).getBadgeText(), "6 ON");
    EXPECT_EQ (card (Editor::mapperCard).getBadgeText(), "");
    EXPECT_EQ (editor->getCanvas().sections[2].statusText, "");

    // In Spanish the word is translated and agrees with the count; the rebuild waits for the next tick.
    setInterfaceLanguage ("es");
    tickEditor (*editor);
    EXPECT_EQ (card (Editor::effectsCard).getBadgeText(), "6 ACTIVOS");
    EXPECT_EQ (card (Editor::synthCard).getBadgeText(), "ACTIVO");
    // Dropping LFO 2's destination leaves one active LFO, and the Spanish word takes its singular
    // form.
    set ("lfo2Dest", 0.0f);
    tickEditor (*editor);
    EXPECT_EQ (card (Editor::modulationCard).getBadgeText(), "1 ACTIVO");
}

TEST_F (EditorTickTest, CardStatusesAfterTheCardIsOpened)
{
    set ("synthBlend", 0.0f);
    set ("vocMix", 0.0f);
    set ("chordType", 2.0f);
    auto& rack = *editor->getModuleRack();
    // Cards are laid out only when opened, so the layout string opens synth and mapper before
    // their strips are read; with both mixes at 0 the synth reads SILENT.
    rack.applyLayoutString ("synth:1,mapper:1");
    tickEditor (*editor);
    EXPECT_EQ (cardStrip (Editor::synthCard).statusText, "SILENT");
    EXPECT_EQ (cardStrip (Editor::mapperCard).statusText, "CHORDS FROM VOICE");

    // A second layout string opens Modulation, whose strip is read after the next tick.
    rack.applyLayoutString ("modulation:1");
    tickEditor (*editor);
    EXPECT_EQ (cardStrip (Editor::modulationCard).statusText, "CHOOSE A DESTINATION");
    EXPECT_EQ (editor->getCanvas().sections[3].statusText, "CLICK = PLAY  /  RIGHT-CLICK = HOLD (CHORDS)");
    EXPECT_EQ (editor->getCanvas().sections[4].statusText, "") << "Output has no status";
}

TEST_F (EditorTickTest, VoiceStatisticsDecideAfter120SoundingTicks)
{
    auto& state = processor->displayState;

    // Each call marks the input as sounding with a peak of 0.2 and ticks voiced + unvoiced times,
    // with hasPitch set on the first voiced ticks.
    const auto run = [&] (int voiced, int unvoiced)
    {
        state.inputPeak[0] = 0.2f;

        for (int i = 0; i < voiced + unvoiced; ++i)
        {
            state.hasPitch = i < voiced;
            tickEditor (*editor);
        }
    };

    run (41, 78); // 119 sounding ticks: no verdict yet
    EXPECT_FALSE (editor->hasNoClearVoice());

    state.inputPeak[0] = 0.0f; // silence counts for nothing
    // 50 silent ticks leave the sounding count at 119, so there is still no verdict.
    tickEditor (*editor, 50);
    EXPECT_FALSE (editor->hasNoClearVoice());

    state.inputPeak[0] = 0.2f;
    state.hasPitch = false;
    tickEditor (*editor); // the 120th: 41 of 120 voiced
    // 41 of 120 is about 34.2 %, so the editor reports no clear voice and the tuning status says
    // so.
    EXPECT_TRUE (editor->hasNoClearVoice());
    EXPECT_EQ (tuningStatus().statusText, "NO CLEAR VOICE - USE A SOLO VOCAL");

    run (42, 78); // 35 %: a clear voice
    // 42 of 120 is exactly 35 %, so the cut lies above 34.2 % and at or below 35 %; the status
    // clears with the verdict.
    EXPECT_FALSE (editor->hasNoClearVoice());
    EXPECT_EQ (tuningStatus().statusText, "");
}

TEST_F (EditorTickTest, SwitchedOffModulesAreDimmedAndSyncedPairsShowOneKnob)
{
    // Drive off, delay synced, LFO 1 free-running and without a destination.
    set ("driveOn", 0.0f);
    set ("delaySync", 1.0f);
    set ("lfo1Sync", 0.0f);
    set ("lfo1Dest", 0.0f);
    tickEditor (*editor);

    // Component alpha is held in 8 bits, so 0.45 is checked to within half a step of 1/255.
    EXPECT_NEAR (editor->findControl ("drive")->getAlpha(), 0.45f, 0.5f / 255.0f);
    EXPECT_FLOAT_EQ (editor->findControl ("driveOn")->getAlpha(), 1.0f) << "switches are never dimmed";
    EXPECT_FLOAT_EQ (editor->findControl ("delaySync")->getAlpha(), 1.0f);
    // lfo1Rate is dimmed by a destination of 0 while the destination selector itself stays at full
    // alpha.
    EXPECT_NEAR (editor->findControl ("lfo1Rate")->getAlpha(), 0.45f, 0.5f / 255.0f);
    EXPECT_FLOAT_EQ (editor->findControl ("lfo1Dest")->getAlpha(), 1.0f);
    // Each synced pair shows one control: delay with sync on shows delayDiv, LFO 1 with sync off
    // shows lfo1Rate.
    EXPECT_FALSE (editor->findControl ("delayTime")->isVisible());
    EXPECT_TRUE (editor->findControl ("delayDiv")->isVisible());
    EXPECT_TRUE (editor->findControl ("lfo1Rate")->isVisible());
    EXPECT_FALSE (editor->findControl ("lfo1Div")->isVisible());

    set ("driveOn", 1.0f);
    set ("delaySync", 0.0f);
    // Any non-zero destination, here 2, brings lfo1Rate back to full alpha.
    set ("lfo1Dest", 2.0f);
    tickEditor (*editor);
    EXPECT_FLOAT_EQ (editor->findControl ("drive")->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (editor->findControl ("lfo1Rate")->getAlpha(), 1.0f);
    EXPECT_TRUE (editor->findControl ("delayTime")->isVisible());
    EXPECT_FALSE (editor->findControl ("delayDiv")->isVisible());
}

TEST_F (EditorTickTest, AnEditorAtRestRepaintsNothing)
{
    // Every repaint inside the editor reaches the editor, in its own coordinates.
    auto& counter = test::RepaintCounter::attachTo (*editor);
    tickEditor (*editor, 60); // statuses, badges and meters settle
    counter.reset();
    // 30 further ticks with nothing changed must cause no repaint; the accumulated area is printed
    // to help find a stray one.
    tickEditor (*editor, 30);
    EXPECT_EQ (counter.count, 0) << counter.area.toString();

    // A change anywhere is still shown: bypass outlines the whole editor.
    set ("bypass", 1.0f);
    counter.reset();
    tickEditor (*editor, 1);
    // After one tick with bypass on, the accumulated repaint area equals the editor's local
    // bounds.
    EXPECT_EQ (counter.area, editor->getLocalBounds());
}

TEST_F (EditorTickTest, OnScreenTheTickRidesTheWindowsRepaintCycleWithoutATimerOfItsOwn)
{
    // Without a window the timer ticks.
    EXPECT_TRUE (editor->isTimerRunning());

    // On the desktop the editor has a peer, and 300 ms of dispatch loop gives the window's repaint
    // cycle time to tick it.
    editor->addToDesktop (0);
    editor->setVisible (true);
    set ("bypass", 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_FALSE (editor->isTimerRunning()) << "an editor at rest wakes up only with its window";
    EXPECT_EQ (tuningStatus().statusText, "BYPASS IS ON - NOTHING IS PROCESSED") << "the window's cycle ticks it";

    // A tooltip window polls the mouse: there is none until the mouse moves over the editor.
    const auto hasTooltipWindow = [this]
    {
        // Only the editor's direct children are searched for a TooltipWindow.
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
                return true;
        return false;
    };

    EXPECT_FALSE (hasTooltipWindow());
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // Three mouse moves 20 px apart at y 400, in peer coordinates, each followed by 20 ms of
    // dispatching.
    for (const auto x : { 600.0f, 620.0f, 640.0f })
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, 400.0f }, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    EXPECT_TRUE (hasTooltipWindow());
    EXPECT_TRUE (editor->areTooltipsShown());

    editor->removeFromDesktop();
}

TEST_F (EditorTickTest, AtRestTheTickSlowsDownAndAnyChangeBringsTheFullRateBackAtOnce)
{
    // Vertical blanks at 100 Hz, on a clock of the test's own.
    double now = 10000.0;
    // Calls onVerticalBlank every 10 ms of the shared clock now, which keeps advancing across
    // calls, and returns how many ticks the editor counted; 1000 ms is 100 blanks.
    const auto ticksOver = [&] (double ms)
    {
        const auto before = editor->getTickCount();

        for (const auto end = now + ms; now < end; now += 10.0)
            editor->onVerticalBlank (now);

        return editor->getTickCount() - before;
    };

    const std::vector<float> sound (256, 0.1f);

    struct Change
    {
        const char* name;
        std::function<void()> make;
    };

    // One change of each kind: a parameter, audio arriving in the input FIFO, a key press and a
    // resize.
    const std::vector<Change> changes {
        { "parameter", [&] { set ("correction", 0.3f); } },
        { "audio", [&] { processor->inputFifo.push (sound.data(), (int) sound.size()); } },
        { "key", [&] { editor->keyPressed (juce::KeyPress ('x')); } },
        { "size", [&] { editor->setSize (editor->getWidth() + 16, editor->getHeight() + 10); } },
    };

    for (const auto& change : changes)
    {
        // 3 s of blanks let the previous change settle before the rest rate is measured.
        ticksOver (3000);
        // At rest no more than 5 of the 100 blanks in a second may tick.
        EXPECT_LE (ticksOver (1000), 5) << "at rest, before the " << change.name;

        change.make();
        // A 10 ms window holds exactly one blank, and that blank must tick.
        EXPECT_EQ (ticksOver (10), 1) << "the " << change.name << " is shown at the next blank";
        // 500 ms holds 50 blanks; at least 15 ticks there counts as full rate.
        EXPECT_GE (ticksOver (500), 15) << "full rate after the " << change.name;
    }
}

TEST (EditorAtRest, TheStandaloneEditorRepaintsNothing)
{
    const auto settings = resetInterfaceSettings();
    const auto processor = makeEditorProcessor (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // the standalone's start-up
    Editor editor (*processor);
    auto& counter = test::RepaintCounter::attachTo (editor);
    // Same pattern as the fixture test: 60 ticks to settle, then 30 that must not repaint.
    tickEditor (editor, 60);
    counter.reset();
    tickEditor (editor, 30);
    EXPECT_EQ (counter.count, 0) << counter.area.toString();
}

} // namespace
} // namespace kestralum
