/*
 * Tests the parameter-bound knob, choice box and toggle against a processor's real parameter tree
 * and undo manager. A fixture resets language, skin and focus frames and builds a new standalone
 * processor for every test. It also offers helpers to read a parameter in its own units, set it
 * the way a host would, flush pending changes into the undo history, and build mouse events. The
 * tests cover following the host; drag, key, menu and typed edits; undo grouping; the context menu
 * and its translation; value-entry windows; layout; controls on unknown ids; and begin/end gesture
 * pairing. Tests that open a menu or window skip when `windowsCanOpen` is false.
 */
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/ComponentProbe.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/ChoiceControl.h"
#include "ui/ComponentStyle.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/ParameterBinding.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <thread>
#include <vector>

namespace kestralum
{
namespace
{

// Evaluated once, at static initialisation; every test that needs a real menu or window checks it
// and skips with "no display" when it is false.
const bool windowsCanOpen = test::ensureWindowManagerAtoms();

// Each test gets its own processor, so parameter values and undo history never carry over between
// tests.
class ParameterControlsTest : public ::testing::Test
{
protected:
    // The language is set in the stored settings and in the interface, so translated text always
    // starts from English.
    void SetUp() override
    {
        getUiSettings()->setLanguage ("en");
        setInterfaceLanguage ("en");
        applySkin (0);
        showFocusFrames = false;
        // The wrapper type is set only around construction and reset straight after, so a
        // processor built later in the test is not also marked standalone.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<KestralumAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // Construction may leave entries behind; clearing them means every later `canUndo()` check
        // sees only the test's own edits.
        undoManager().clearUndoHistory();
    }

    void TearDown() override
    {
        // A menu or value window left open by a test would stay modal into the next one, so
        // everything is dismissed and the message loop is pumped until no modal component remains.
        juce::PopupMenu::dismissAllActiveMenus();
        test::pumpMessagesUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; });
        setInterfaceLanguage ("en");
        showFocusFrames = false;
    }

    juce::AudioProcessorValueTreeState& tree() { return processor->parameters; }
    juce::UndoManager& undoManager() { return processor->undoManager; }
    // Dereferences the lookup result, so the id must exist in the tree; tests of unknown ids build
    // their controls directly instead.
    juce::RangedAudioParameter& parameter (const char* id) { return *tree().getParameter (id); }

    // The parameter's value in its own units.
    float value (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    // Takes a value in the parameter's own units (for example -40 dB), normalises it and writes it
    // through the same notifying path that host automation uses.
    void setAsHost (const char* id, float v)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    }

    // The tree writes parameter changes into its state (and so into the undo history) on a timer.
    void flushUndo() { tree().copyState(); }

    // The last argument is false here; the properties test shows that true gives the knob the
    // "bipolar" style flag. At 100 by 80 the layout table places a 48 pixel knob at (26, 1).
    std::unique_ptr<RotaryControl> makeRotary (const char* id)
    {
        auto control = std::make_unique<RotaryControl> (tree(), id, "Caption", Palette::accent2, "Tip", false);
        control->setSize (100, 80);
        return control;
    }

    // Builds an event whose component and originator are both `c`, with zero pressure,
    // orientation, rotation and tilt. The event time and the mouse-down time are both now, and the
    // drag flag is set whenever `position` differs from `downAt`.
    static juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                        juce::Point<float> downAt, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, clicks, position != downAt };
    }

    std::unique_ptr<KestralumAudioProcessor> processor;
};

//==============================================================================
TEST_F (ParameterControlsTest, KnobFollowsHostAutomationAndWritesTheParameter)
{
    // The gate starts at its default of -65 dB within a -90 to -20 dB range.
    auto control = makeRotary ("gate");
    auto& knob = control->getKnob();

    EXPECT_DOUBLE_EQ (knob.getValue(), -65.0);
    EXPECT_DOUBLE_EQ (knob.getMinimum(), -90.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), -20.0);

    // A write on the message thread reaches the knob at once; only writes from other threads wait
    // for the refresh.
    setAsHost ("gate", -40.0f);
    EXPECT_NEAR (knob.getValue(), -40.0, 1.0e-4);

    // Automation from the audio thread is only stored there; the knob shows it at the next
    // refresh, on the message thread.
    std::thread host ([this] { setAsHost ("gate", -50.0f); });
    host.join();
    EXPECT_NEAR (knob.getValue(), -40.0, 1.0e-4);
    // Runs the refresh directly rather than waiting for its timer, so the test does not depend on
    // timing.
    ParameterBinding::showChangedValues();
    EXPECT_NEAR (knob.getValue(), -50.0, 1.0e-4);

    // The notification is synchronous, so the parameter already holds the new value when it is
    // read back.
    knob.setValue (-30.0, juce::sendNotificationSync);
    EXPECT_NEAR (value ("gate"), -30.0f, 1.0e-4f);
}

TEST_F (ParameterControlsTest, DraggingTheKnobIsOneUndoStep)
{
    // The tolerance starts at its default of 30 cents; the drag below moves it to 30 + 50 = 80.
    auto control = makeRotary ("tolCents");
    auto& knob = control->getKnob();
    const juce::Point<float> centre (24.0f, 24.0f);

    // The drag is relative to this press, so every event below passes `centre` as its mouse-down
    // point.
    knob.mouseDown (mouseEvent (knob, centre, juce::ModifierKeys::leftButtonModifier, centre));

    // 220 pixels cover the whole range: 55 pixels up is a quarter, 50 cents.
    for (int dy = 10; dy <= 55; dy += 15)
        knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, (float) -dy), juce::ModifierKeys::leftButtonModifier, centre));

    // Released with no buttons held, 55 pixels above the press, which is the final drag position.
    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -55.0f), {}, centre));
    EXPECT_NEAR (value ("tolCents"), 80.0f, 1.0f);

    // One undo returns to 30 and leaves nothing more to undo, which proves the four drag steps
    // form a single transaction.
    flushUndo();
    ASSERT_TRUE (undoManager().canUndo());
    undoManager().undo();
    EXPECT_FLOAT_EQ (value ("tolCents"), 30.0f);
    EXPECT_DOUBLE_EQ (knob.getValue(), 30.0);
    EXPECT_FALSE (undoManager().canUndo());
}

// One row of the key table: the parameter, its starting value, the key, whether Shift is held, and
// the value expected after one press.
struct KeyStepCase
{
    const char* id;
    float start;
    int key;
    bool shift;
    float expected;
};

class KnobKeyStepTest : public ParameterControlsTest, public ::testing::WithParamInterface<KeyStepCase>
{
};

// A plain arrow moves a fiftieth of the range and Shift a five-hundredth; Right raises and Left
// lowers like Up and Down. Gate spans 70 dB, so Up gives -65 + 1.4 = -63.6; tracking Left gives
// 0.4 - 0.02 = 0.38. At a limit the value stays put. Home, Delete and Backspace return to the
// default.
TEST_P (KnobKeyStepTest, ArrowKeysStepAFiftiethOrAFiveHundredthOfTheRange)
{
    const auto& c = GetParam();
    setAsHost (c.id, c.start);
    // The start value is flushed and the history cleared, so the only undoable step afterwards is
    // the key press.
    flushUndo();
    undoManager().clearUndoHistory();
    auto control = makeRotary (c.id);

    const juce::KeyPress key (c.key, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers, 0);
    EXPECT_TRUE (control->getKnob().keyPressed (key));
    // The tolerance is relative, plus a small absolute part, so values near zero such as 0.38
    // still get a usable margin.
    EXPECT_NEAR (value (c.id), c.expected, std::abs (c.expected) * 1.0e-5f + 1.0e-5f);

    flushUndo();
    // A press that was clamped at a limit changes nothing, so no undo step is expected.
    if (c.expected != c.start)
    {
        ASSERT_TRUE (undoManager().canUndo());
        undoManager().undo();
        EXPECT_NEAR (value (c.id), c.start, std::abs (c.start) * 1.0e-5f + 1.0e-5f);
    }
}

// The gate's Shift step is 0.14 dB; the range's 0.1 dB grid then snaps the value.
INSTANTIATE_TEST_SUITE_P (
    Steps, KnobKeyStepTest,
    ::testing::Values (KeyStepCase { "gate", -65.0f, juce::KeyPress::upKey, false, -63.6f },
                       KeyStepCase { "gate", -65.0f, juce::KeyPress::rightKey, true, -64.9f },
                       KeyStepCase { "tolCents", 30.0f, juce::KeyPress::upKey, false, 34.0f },
                       KeyStepCase { "tolCents", 30.0f, juce::KeyPress::downKey, true, 29.0f },
                       KeyStepCase { "tracking", 0.4f, juce::KeyPress::leftKey, false, 0.38f },
                       KeyStepCase { "tracking", 0.4f, juce::KeyPress::upKey, true, 0.402f },
                       KeyStepCase { "cutoff", 6000.0f, juce::KeyPress::upKey, false, 6399.6f },
                       KeyStepCase { "cutoff", 6000.0f, juce::KeyPress::downKey, true, 5960.04f },
                       KeyStepCase { "cutoff", 20000.0f, juce::KeyPress::upKey, false, 20000.0f },
                       KeyStepCase { "gate", -90.0f, juce::KeyPress::downKey, false, -90.0f },
                       KeyStepCase { "cutoff", 1000.0f, juce::KeyPress::homeKey, false, 6000.0f },
                       KeyStepCase { "gate", -30.0f, juce::KeyPress::deleteKey, false, -65.0f },
                       KeyStepCase { "tolCents", 150.0f, juce::KeyPress::backspaceKey, false, 30.0f }));

TEST_F (ParameterControlsTest, OtherKeysAreLeftToTheEditor)
{
    auto control = makeRotary ("gate");
    auto& knob = control->getKnob();

    // Letters, Page Up, Shift-Space and Command-Z all return false, so they travel on to the
    // editor, where Command-Z can still reach undo.
    for (const auto& key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::pageUpKey),
                             juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0) })
        EXPECT_FALSE (knob.keyPressed (key)) << key.getTextDescription();

    // None of the rejected keys may move the value.
    EXPECT_FLOAT_EQ (value ("gate"), -65.0f);
}

// Both gestures restore the cutoff's 6 kHz default from 300 Hz; the Alt-click is a full press and
// release with no drag.
TEST_F (ParameterControlsTest, DoubleClickAndAltClickReturnToTheDefault)
{
    auto control = makeRotary ("cutoff");
    auto& knob = control->getKnob();
    const juce::Point<float> centre (24.0f, 24.0f);

    setAsHost ("cutoff", 300.0f);
    knob.mouseDoubleClick (mouseEvent (knob, centre, juce::ModifierKeys::leftButtonModifier, centre, 2));
    EXPECT_NEAR (value ("cutoff"), 6000.0f, 0.01f);

    setAsHost ("cutoff", 300.0f);
    knob.mouseDown (mouseEvent (knob, centre, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier, centre));
    knob.mouseUp (mouseEvent (knob, centre, juce::ModifierKeys::altModifier, centre));
    EXPECT_NEAR (value ("cutoff"), 6000.0f, 0.01f);
}

//==============================================================================
struct MenuEntry
{
    // A flat copy of one menu item, so tests can compare entries after the menu itself has gone.
    juce::String text;
    int id;
    bool header, separator, hasSubMenu;
};

// The iterator is built without recursion, so only top-level items are listed; a submenu shows up
// as one entry with `hasSubMenu` set.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.itemID, item.isSectionHeader, item.isSeparator, item.subMenu != nullptr });
    }

    return entries;
}

// With no editor host context above the knob, the menu holds the header, Reset (id 1) and Enter
// Value (id 2).
TEST_F (ParameterControlsTest, ContextMenuWithoutAHostHasTheHeaderAndTwoItems)
{
    auto control = makeRotary ("cutoff");
    const auto entries = entriesOf (control->getKnob().buildContextMenu());

    ASSERT_EQ (entries.size(), 3u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "Filter Cutoff: 6.00 kHz");
    EXPECT_EQ (entries[1].text, "Reset to Default");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[2].text, "Enter Value...");
    EXPECT_EQ (entries[2].id, 2);

    setInterfaceLanguage ("ru");
    const auto translated = entriesOf (control->getKnob().buildContextMenu());
    ASSERT_EQ (translated.size(), 3u);
    // Comparing against `tr()` checks that the item goes through translation without depending on
    // the exact wording of the translation.
    EXPECT_EQ (translated[1].text, tr ("Reset to Default"));
    EXPECT_NE (translated[1].text, "Reset to Default");
}

// The header names the parameter in the interface language; its value text stays as
// the parameter writes it ("+3.0 dB"), like the value under the knob.
TEST_F (ParameterControlsTest, ContextMenuHeaderNamesEveryKnobsParameterInTheInterfaceLanguage)
{
    // Setting a positive gain first makes the signed value text ("+3.0 dB") appear in the header
    // this test checks at its end.
    setAsHost ("outGain", 3.0f);
    int knobs = 0;

    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged != nullptr ? ranged->getParameterID() : juce::String();
        // Choice parameters are skipped except those whose id ends in "Div"; those are shown as
        // knobs, so they are included in the count.
        const bool divisionKnob = id.endsWith ("Div");
        if (ranged == nullptr || dynamic_cast<juce::AudioParameterBool*> (p) != nullptr
            || (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr && ! divisionKnob))
            continue;

        auto control = makeRotary (id.toRawUTF8());
        const auto name = ranged->getName (64);
        // The value text is captured once in English and compared unchanged in every language,
        // because only the name is translated.
        const auto value = control->getKnob().getTextFromValue (control->getKnob().getValue());
        ++knobs;

        for (const auto* language : { "ru", "es" })
        {
            setInterfaceLanguage (language);
            const auto entries = entriesOf (control->getKnob().buildContextMenu());
            ASSERT_FALSE (entries.empty());
            EXPECT_EQ (entries[0].text, tr (name) + ": " + value) << language << " " << id;
            // Fails for any knob parameter name that has no entry in the Russian or Spanish table.
            EXPECT_NE (tr (name), name) << language << ": \"" << name << "\" has no translation";
        }
        setInterfaceLanguage ("en");
        // The same control, switched back after construction, gives the English header again, so
        // the header is rebuilt on every `buildContextMenu` call.
        EXPECT_EQ (entriesOf (control->getKnob().buildContextMenu())[0].text, name + ": " + value);
    }

    // Counts the parameters that passed the filter above, so adding or removing a knob parameter
    // changes this total.
    EXPECT_EQ (knobs, 86 + 3);

    setInterfaceLanguage ("ru");
    // Compared against a fixed literal rather than `tr()`, so this line also fails if `tr()`
    // itself returns the wrong text for this name.
    EXPECT_EQ (entriesOf (makeRotary ("outGain")->getKnob().buildContextMenu())[0].text,
               juce::String::fromUTF8 ("\xd0\x92\xd1\x8b\xd1\x85\xd0\xbe\xd0\xb4\xd0\xbd\xd0\xbe\xd0\xb9 "
                                       "\xd1\x83\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb5\xd0\xbd\xd1\x8c: +3.0 dB"));
}

// A host menu with a single item, id 1000, which the knob must ignore when it is chosen; showing
// the native menu does nothing.
struct FakeHostMenu : juce::HostProvidedContextMenu
{
    juce::PopupMenu getEquivalentPopupMenu() const override
    {
        juce::PopupMenu menu;
        menu.addItem (1000, "Automate");
        return menu;
    }

    void showNativeMenu (juce::Point<int>) const override {}
};

// Records which parameter the knob asked about; the field is mutable because the override is
// const.
struct FakeHostContext : juce::AudioProcessorEditorHostContext
{
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        asked = p;
        return std::make_unique<FakeHostMenu>();
    }

    mutable const juce::AudioProcessorParameter* asked = nullptr;
};

// The smallest concrete editor, used both with a host context attached and without one.
struct PlainEditor : juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
};

// The knob sits two levels below the editor, so the lookup has to walk up through a plain panel to
// find the host context.
TEST_F (ParameterControlsTest, ContextMenuOffersTheNearestEditorsHostMenu)
{
    FakeHostContext host;
    PlainEditor outer (*processor);
    outer.setHostContext (&host);

    juce::Component panel;
    outer.addChildComponent (panel);
    auto control = makeRotary ("cutoff");
    panel.addChildComponent (*control);

    const auto entries = entriesOf (control->getKnob().buildContextMenu());
    // With a host context the menu grows to five entries: the usual three, a separator, and a
    // "Host" submenu built from the host's menu.
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_TRUE (entries[3].separator);
    EXPECT_EQ (entries[4].text, "Host");
    EXPECT_TRUE (entries[4].hasSubMenu);
    EXPECT_EQ (host.asked, &parameter ("cutoff"));

    // An editor without a host context in between ends the search.
    PlainEditor inner (*processor);
    outer.addChildComponent (inner);
    inner.addChildComponent (panel);
    // The search stops at the nearest editor, and that editor has no host context, so the menu
    // falls back to three entries.
    EXPECT_EQ (entriesOf (control->getKnob().buildContextMenu()).size(), 3u);

    inner.removeChildComponent (&panel);
}

TEST_F (ParameterControlsTest, ResetFromTheMenuIsAnUndoStepAndOtherResultsDoNothing)
{
    auto control = makeRotary ("gate");
    auto& knob = control->getKnob();
    setAsHost ("gate", -40.0f);
    flushUndo();
    undoManager().clearUndoHistory();

    // 0 is what a dismissed menu returns and 1000 is the host's item; neither may change the
    // value.
    knob.contextMenuItemChosen (0);
    knob.contextMenuItemChosen (1000);
    EXPECT_FLOAT_EQ (value ("gate"), -40.0f);

    knob.contextMenuItemChosen (1);
    EXPECT_FLOAT_EQ (value ("gate"), -65.0f);

    // Reset is recorded as its own undo step, so undoing it returns to the -40 dB set before.
    flushUndo();
    ASSERT_TRUE (undoManager().canUndo());
    undoManager().undo();
    EXPECT_NEAR (value ("gate"), -40.0f, 1.0e-4f);
}

TEST_F (ParameterControlsTest, RightClickOpensTheMenuWithoutMovingTheKnob)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    auto control = makeRotary ("gate");
    auto& knob = control->getKnob();
    const juce::Point<float> at (10.0f, 40.0f);
    // A named transaction is begun first; if a right-button drag started an edit, the current name
    // would no longer be "marker".
    undoManager().beginNewTransaction ("marker");

    knob.mouseDown (mouseEvent (knob, at, juce::ModifierKeys::rightButtonModifier, at));
    knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -60.0f), juce::ModifierKeys::rightButtonModifier, at));
    knob.mouseUp (mouseEvent (knob, at.translated (0.0f, -60.0f), {}, at));

    // The right-button drag of 60 pixels must not move the knob.
    EXPECT_FLOAT_EQ (value ("gate"), -65.0f);
    EXPECT_EQ (undoManager().getCurrentTransactionName(), "marker");
    // The menu is modal while it is open, and this count is how the test sees it.
    EXPECT_GT (juce::Component::getNumCurrentlyModalComponents(), 0);

    // Deleting the knob while its menu is open leaves the late result unanswered.
    control.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Waits until the menu has gone and its late result has been delivered to no one; the test
    // fails if that never happens.
    EXPECT_TRUE (test::pumpMessagesUntil ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }));
}

//==============================================================================
class ValueEntryTest : public ParameterControlsTest
{
protected:
    // Opens the value window, types the text and finishes it with the result.
    void enter (Knob& knob, const juce::String& text, int result)
    {
        // The window closes through the message loop, so the helper pumps messages until the knob
        // reports no window. A failed ASSERT here leaves only the helper, not the test.
        knob.contextMenuItemChosen (Knob::enterValueItem);
        auto* window = knob.getValueEntryWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_NE (window->getTextEditor ("value"), nullptr);
        window->getTextEditor ("value")->setText (text);
        window->exitModalState (result);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return knob.getValueEntryWindow() == nullptr; }));
    }
};

// The title is the parameter's name, the field starts with the current value text, and there are
// two buttons.
TEST_F (ValueEntryTest, TypedValuesUseTheParametersParseAndAreClampedToTheRange)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    auto control = makeRotary ("cutoff");
    auto& knob = control->getKnob();

    knob.showValueEntry();
    auto* window = knob.getValueEntryWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Filter Cutoff");
    EXPECT_EQ (window->getTextEditorContents ("value"), "6.00 kHz");
    EXPECT_EQ (window->getNumButtons(), 2);
    window->exitModalState (0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return knob.getValueEntryWindow() == nullptr; }));

    // Its title names the parameter in the interface language.
    setInterfaceLanguage ("es");
    knob.showValueEntry();
    ASSERT_NE (knob.getValueEntryWindow(), nullptr);
    EXPECT_EQ (knob.getValueEntryWindow()->getName(), juce::String::fromUTF8 ("Corte del filtro"));
    knob.getValueEntryWindow()->exitModalState (0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return knob.getValueEntryWindow() == nullptr; }));
    setInterfaceLanguage ("en");

    // The parameter's own text parser reads "1.5k" as 1500 Hz.
    enter (knob, "1.5k", 1);
    EXPECT_NEAR (value ("cutoff"), 1500.0f, 0.01f);

    flushUndo();
    ASSERT_TRUE (undoManager().canUndo());

    // 99 kHz lies above the range, so it is clamped to the 20 kHz maximum.
    enter (knob, "99k", 1);
    EXPECT_FLOAT_EQ (value ("cutoff"), 20000.0f);

    // Result 0 cancels, so the typed 440 is dropped and leaves no undo step.
    enter (knob, "440", 0);
    EXPECT_FLOAT_EQ (value ("cutoff"), 20000.0f);

    // One undo goes back to 1500 Hz, so the clamped entry was its own step and the cancelled one
    // added nothing.
    flushUndo();
    undoManager().undo();
    EXPECT_NEAR (value ("cutoff"), 1500.0f, 0.01f);
}

TEST_F (ValueEntryTest, AKnobDeletedWhileItsWindowIsOpenIgnoresTheResult)
{
    if (! windowsCanOpen)
        GTEST_SKIP() << "no display";

    auto control = makeRotary ("gate");
    control->getKnob().showValueEntry();
    // The SafePointer becomes null once the window is deleted, so it can be polled after the knob
    // that opened the window is gone.
    juce::Component::SafePointer<juce::AlertWindow> window (control->getKnob().getValueEntryWindow());
    ASSERT_NE (window, nullptr);
    window->getTextEditor ("value")->setText ("-30");

    control.reset();
    // The window is confirmed with "-30" typed after its knob has been deleted; the gate must stay
    // at its default.
    window->exitModalState (1);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return window == nullptr; }));
    EXPECT_FLOAT_EQ (value ("gate"), -65.0f);
}

//==============================================================================
TEST_F (ParameterControlsTest, RotaryControlSetsItsPropertiesOnTheKnob)
{
    // The last argument true is what sets the "bipolar" style flag checked below.
    RotaryControl control (tree(), "laPan", "Pan", Palette::accent4, "Stereo position", true);
    auto& knob = control.getKnob();

    EXPECT_EQ (findAccentColour (&control, juce::Colours::black), Palette::accent4);
    EXPECT_EQ (findAccentColour (&knob, juce::Colours::black), Palette::accent4);
    EXPECT_TRUE (hasStyleFlag (knob, "bipolar"));
    EXPECT_EQ (knob.getTooltip(), "Stereo position");
    EXPECT_EQ (knob.getDescription(), "Stereo position");
    // The knob's title is the parameter's own name, not the "Pan" caption given to the control.
    EXPECT_EQ (knob.getTitle(), parameter ("laPan").getName (64));
    EXPECT_TRUE (knob.getWantsKeyboardFocus());
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_NEAR (knob.getRotaryParameters().startAngleRadians, 3.8327432f, 1.0e-5f);
    EXPECT_NEAR (knob.getRotaryParameters().endAngleRadians, 8.7336273f, 1.0e-5f);
}

// One layout row: the control's size, the knob size limit, the expected knob bounds, the label
// area height, and the caption's top edge.
struct LayoutCase
{
    int width, height, maxKnobSize;
    juce::Rectangle<int> knob;
    int labelArea, captionTop;
};

class RotaryLayoutTest : public ParameterControlsTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// For 100 by 80 with a 48 pixel limit: 80 - 30 leaves 50 for the knob, so it is 48 pixels, centred
// at x = (100 - 48) / 2 = 26 and y = (50 - 48) / 2 = 1, and the caption starts at 1 + 48 + 2 = 51.
// If the labels leave no room, the knob shrinks to nothing.
TEST_P (RotaryLayoutTest, KnobAndLabelsShareTheHeight)
{
    const auto& c = GetParam();
    auto control = makeRotary ("gate");
    control->setMaxKnobSize (c.maxKnobSize);
    control->setSize (c.width, c.height);
    // Called explicitly because `setSize` does not relayout when the size is unchanged, as it is
    // for 100 by 80 after `makeRotary`; a new knob size limit still needs a new layout.
    control->resized();

    EXPECT_EQ (control->getKnob().getBounds(), c.knob);
    EXPECT_EQ (control->getLabelArea(), c.labelArea);
    EXPECT_EQ (control->getCaptionTop(), c.captionTop);
}

INSTANTIATE_TEST_SUITE_P (Sizes, RotaryLayoutTest,
                          ::testing::Values (LayoutCase { 100, 60, 48, { 32, 0, 36, 36 }, 24, 38 },
                                             LayoutCase { 100, 80, 48, { 26, 1, 48, 48 }, 30, 51 },
                                             LayoutCase { 100, 80, 38, { 31, 6, 38, 38 }, 30, 46 },
                                             LayoutCase { 30, 90, 48, { 0, 15, 30, 30 }, 30, 47 },
                                             LayoutCase { 40, 20, 48, { 20, -2, 0, 0 }, 24, 0 }));

//==============================================================================
TEST_F (ParameterControlsTest, ChoiceControlFollowsAndWritesItsChoice)
{
    ChoiceControl control (tree(), "scale", "Scale", Palette::accent, "Pick a scale");
    auto& box = control.getBox();
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree().getParameter ("scale"));
    ASSERT_NE (choice, nullptr);

    // The box lists the choice names in the parameter's own order.
    ASSERT_EQ (box.getNumItems(), choice->choices.size());
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ (box.getItemText (i), choice->choices[i]);

    EXPECT_EQ (box.getSelectedItemIndex(), 1);
    EXPECT_EQ (box.getTooltip(), "Pick a scale");
    // Unlike the knob, the box's title is the caption passed in.
    EXPECT_EQ (box.getTitle(), "Scale");

    choice->setValueNotifyingHost (choice->convertTo0to1 (3.0f));
    EXPECT_EQ (box.getSelectedItemIndex(), 3);

    flushUndo();
    undoManager().clearUndoHistory();
    // The synchronous notification makes the selection write the parameter before the index is
    // read back.
    box.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (choice->getIndex(), 0);

    flushUndo();
    ASSERT_TRUE (undoManager().canUndo());
    undoManager().undo();
    // The box follows the undone parameter back to index 3 as well.
    EXPECT_EQ (choice->getIndex(), 3);
    EXPECT_EQ (box.getSelectedItemIndex(), 3);
}

TEST_F (ParameterControlsTest, ChoiceControlOnAnUnknownOrNonChoiceParameterStaysEmpty)
{
    // An id that does not exist and a parameter that is not a choice both give an empty box.
    ChoiceControl unknown (tree(), "noSuchParameter", "X", Palette::accent, {});
    ChoiceControl notAChoice (tree(), "gate", "Gate", Palette::accent, {});

    EXPECT_EQ (unknown.getBox().getNumItems(), 0);
    EXPECT_EQ (notAChoice.getBox().getNumItems(), 0);
    unknown.getBox().addItem ("Anything", 1);
    // Adding and selecting an item in an unbound box must not reach any parameter.
    unknown.getBox().setSelectedId (1, juce::sendNotificationSync);
}

TEST_F (ParameterControlsTest, EveryControlOnAnUnknownParameterIdStaysInert)
{
    // The whole state is snapshotted as XML, so any write by these controls shows up as a
    // difference at the end.
    const auto before = tree().copyState().toXmlString();

    for (const auto* id : { "noSuchParameter", "" })
    {
        RotaryControl rotary (tree(), id, "Lost", Palette::accent, "Tip", false);
        ChoiceControl choice (tree(), id, "Lost", Palette::accent, {});
        ToggleControl toggle (tree(), id, "Lost", Palette::accent, {});
        rotary.setSize (80, 90);
        choice.setSize (80, 40);
        toggle.setSize (80, 24);

        // The knob is disabled and moves nothing; all three paint.
        EXPECT_FALSE (rotary.isEnabled()) << id;
        rotary.getKnob().setValue (0.7, juce::sendNotificationSync);
        // The disabled knob still reports the key as handled, yet the state check at the end shows
        // that nothing was written.
        EXPECT_TRUE (rotary.getKnob().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
        EXPECT_EQ (choice.getBox().getNumItems(), 0);
        for (juce::Component* c : { (juce::Component*) &rotary, (juce::Component*) &choice, (juce::Component*) &toggle })
            test::paintComponent (*c);
    }

    EXPECT_EQ (tree().copyState().toXmlString(), before);
}

TEST_F (ParameterControlsTest, ChoiceControlLayout)
{
    ChoiceControl captioned (tree(), "scale", "Scale", Palette::accent, {});
    captioned.setSize (120, 40);
    // The caption takes the top 16 pixels, and the box is 22 pixels tall below it.
    EXPECT_EQ (captioned.getBox().getBounds(), juce::Rectangle<int> (0, 16, 120, 22));

    ChoiceControl bare (tree(), "scale", {}, Palette::accent, {});
    bare.setSize (120, 40);
    // Without a caption the 22 pixel box is centred: (40 - 22) / 2 = 9.
    EXPECT_EQ (bare.getBox().getBounds(), juce::Rectangle<int> (0, 9, 120, 22));

    bare.setSize (120, 16);
    // When the control is shorter than 22 pixels, the box fills its whole height.
    EXPECT_EQ (bare.getBox().getBounds(), juce::Rectangle<int> (0, 0, 120, 16));

    // With no caption the control paints nothing of its own.
    bare.removeChildComponent (&bare.getBox());
    // The box is removed and the image starts fully transparent, so any pixel with alpha left by
    // the control itself fails the check.
    juce::Image image (juce::Image::ARGB, 120, 16, true);
    juce::Graphics g (image);
    bare.paintEntireComponent (g, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (ParameterControlsTest, ToggleControlFollowsAndWritesItsSwitch)
{
    // The filter switch starts off.
    ToggleControl toggle (tree(), "filterOn", "Filter", Palette::accent2, "Filter on/off");
    toggle.setSize (60, 24);

    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ (toggle.getButtonText(), "Filter");
    EXPECT_EQ (toggle.getTooltip(), "Filter on/off");
    EXPECT_EQ (toggle.getTitle(), "Filter");
    EXPECT_EQ (findAccentColour (&toggle, juce::Colours::black), Palette::accent2);

    setAsHost ("filterOn", 1.0f);
    EXPECT_TRUE (toggle.getToggleState());

    flushUndo();
    undoManager().clearUndoHistory();
    const juce::Point<float> at (5.0f, 5.0f);
    toggle.mouseDown (mouseEvent (toggle, at, juce::ModifierKeys::leftButtonModifier, at));
    // Pressing the button opens an undo transaction named after the caption before the click
    // itself lands.
    EXPECT_EQ (undoManager().getCurrentTransactionName(), "Filter");

    toggle.triggerClick();
    // `triggerClick` is delivered through the message loop, so the test pumps messages until the
    // parameter reads off.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return value ("filterOn") < 0.5f; }));
    EXPECT_FALSE (toggle.getToggleState());

    flushUndo();
    ASSERT_TRUE (undoManager().canUndo());
    undoManager().undo();
    EXPECT_GT (value ("filterOn"), 0.5f);
    // After undo the toggle follows the parameter back to on.
    EXPECT_TRUE (toggle.getToggleState());
}

TEST_F (ParameterControlsTest, ControlsWithoutAnUndoManagerStillChangeTheirParameter)
{
    auto& gate = parameter ("gate");
    // The knob and its binding are built by hand, with nullptr as the knob's second argument and
    // whatever undo manager the tree holds.
    Knob knob (gate, nullptr);
    SliderBinding binding (gate, knob, tree().undoManager);

    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // Up moves a fiftieth of the gate's 70 dB range: -65 + 1.4 = -63.6.
    EXPECT_NEAR (value ("gate"), -63.6f, 1.0e-4f);
    knob.contextMenuItemChosen (Knob::resetToDefaultItem);
    EXPECT_FLOAT_EQ (value ("gate"), -65.0f);
}

//==============================================================================
// What a host records of each kind of edit: a value change inside a begin and end of its
// gesture, every time, as a drag and a double-click already are.
class KnobEditGestureTest : public ValueEntryTest
{
protected:
    // `open` tracks how many gestures are open at once. A value change counts only while exactly
    // one gesture is open; otherwise it is counted as stray.
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { changes += (open == 1 ? 1 : 0); strayChanges += (open == 1 ? 0 : 1); }
        void parameterGestureChanged (int, bool starting) override
        {
            open += starting ? 1 : -1;
            (starting ? begins : ends) += 1;
        }
        int begins = 0, ends = 0, changes = 0, strayChanges = 0, open = 0;
    };
};

// A listener is attached only for the length of each edit, so its counts belong to that edit
// alone. Every edit must move the value, or no change would be counted.
TEST_F (KnobEditGestureTest, KeysAndMenuEditsReachTheHostAsWholeGestures)
{
    auto control = makeRotary ("cutoff");
    auto& knob = control->getKnob();
    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        // Each moves the value away from where the one before left it.
        { "up arrow", [&] { knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); } },
        { "home", [&] { knob.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)); } },
        { "left arrow", [&] { knob.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)); } },
        { "reset to default", [&] { knob.contextMenuItemChosen (Knob::resetToDefaultItem); } },
        { "right arrow", [&] { knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); } },
        { "enter value", [&] { if (windowsCanOpen) enter (knob, "440 Hz", 1); else knob.setValue (440.0, juce::sendNotificationSync); } },
    };
    for (const auto& [name, edit] : edits)
    {
        GestureCount count;
        parameter ("cutoff").addListener (&count);
        edit();
        parameter ("cutoff").removeListener (&count);
        // Without a display the typed entry is replaced by a plain `setValue`, which is not held
        // to the gesture rule.
        if (! windowsCanOpen && std::string (name) == "enter value")
            continue;
        EXPECT_EQ (count.begins, 1) << name;
        EXPECT_EQ (count.ends, 1) << name;
        EXPECT_EQ (count.changes, 1) << name;
        EXPECT_EQ (count.strayChanges, 0) << name;
    }
}

} // namespace
} // namespace kestralum
