#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/SystemCallCounter.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/ChoiceControl.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// With the editor open, a host that automates parameters reaches the audio thread as values
// only: the blocks post no message, make no system call and allocate nothing; the editor's
// controls follow from the message thread, and the user's own edits still reach the host as
// gestures.
namespace kestralum
{
namespace
{
const bool windowsCanOpen = test::ensureWindowManagerAtoms();

struct AudioThreadCost
{
    std::int64_t allocations = 0;
    std::int64_t systemCalls = 0;
    std::int64_t writes = 0;
};

// What a host sees of one parameter: gesture starts and ends, and value changes.
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (! events.endsWith ("value "))
            events << "value ";
    }
    void parameterGestureChanged (int, bool starting) override { events << (starting ? "begin " : "end "); }

    juce::AudioProcessorParameter& parameter;
    juce::String events;
};

class EditorUnderAutomation : public testing::PluginEditorTest
{
protected:
    static constexpr int blockSize = 256;

    void SetUp() override
    {
        testing::PluginEditorTest::SetUp();
        editor->addToDesktop (0);
        editor->setVisible (true);
        processor->prepareToPlay (48000.0, blockSize);
        test::pumpMessages (50);
    }

    // Blocks on a thread of their own, as a host's audio thread runs them; before every
    // `blocksPerChange`-th block the host moves the next parameter, as the VST 3 wrapper
    // does on that thread. Meanwhile this thread runs the message loop and the editor's tick.
    AudioThreadCost automate (int blocks, int blocksPerChange)
    {
        AudioThreadCost cost;
        std::atomic<bool> done { false };
        const auto& all = processor->getParameters();

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi); // the first block after prepare is not the subject
            int next = 0;

            test::AllocationCounter allocations;
            test::SystemCallCounter systemCalls;
            for (int block = 0; block < blocks; ++block)
            {
                if (block % blocksPerChange == 0)
                {
                    auto* parameter = all[next++ % all.size()];
                    parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.8f : 0.2f);
                }
                buffer.clear();
                processor->processBlock (buffer, midi);
            }
            cost = { allocations.count(), systemCalls.count(), systemCalls.writes() };
            done.store (true);
        });

        while (! done.load())
        {
            test::pumpMessages (10);
            testing::tickEditor (*editor);
        }
        audio.join();
        test::pumpMessages (20);
        testing::tickEditor (*editor);
        return cost;
    }
};

// The parameter a control is bound to, and the value it shows, normalised as the parameter holds it.
struct Shown
{
    juce::RangedAudioParameter* parameter = nullptr;
    float value = 0.0f;
};

Shown shownBy (juce::Component& control, juce::AudioProcessorValueTreeState& parameters, const juce::String& key)
{
    if (auto* rotary = dynamic_cast<RotaryControl*> (&control))
    {
        auto& knob = rotary->getKnob();
        return { &knob.getParameter(), knob.getParameter().convertTo0to1 ((float) knob.getValue()) };
    }

    if (auto* choice = dynamic_cast<ChoiceControl*> (&control))
    {
        const auto items = choice->getBox().getNumItems();
        return { parameters.getParameter (key),
                 items > 1 ? (float) choice->getBox().getSelectedItemIndex() / (float) (items - 1) : 0.0f };
    }

    if (auto* toggle = dynamic_cast<ToggleControl*> (&control))
        return { parameters.getParameter (key), toggle->getToggleState() ? 1.0f : 0.0f };

    return {};
}
} // namespace

TEST_F (EditorUnderAutomation, TheAudioThreadOnlyStoresValuesAndTheControlsStillFollow)
{
    ASSERT_TRUE (windowsCanOpen);

    // 1000 blocks of 256 samples at 48 kHz last 5.3 s: a change every second block is about
    // 94 changes a second, going round every parameter and so every kind of bound control.
    const auto cost = automate (1000, 2);
    EXPECT_EQ (cost.writes, 0) << "writes per 1000 blocks";
    EXPECT_EQ (cost.systemCalls, 0) << "system calls per 1000 blocks";
    EXPECT_EQ (cost.allocations, 0) << "allocations per 1000 blocks";

    for (const auto& [key, control] : editor->getControlCatalogue().getControlsByKey())
    {
        const auto shown = shownBy (*control, processor->parameters, key);
        ASSERT_NE (shown.parameter, nullptr) << key;
        const auto held = shown.parameter->getValue();
        if (dynamic_cast<ToggleControl*> (control) != nullptr)
            EXPECT_EQ (shown.value > 0.5f, held >= 0.5f) << key;
        else
            EXPECT_NEAR (shown.value, held, 1.0e-3f) << key;
    }

    auto* bypass = test::findDescendantAs<juce::Button> (*editor, "Bypass: compare with the original sound");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getToggleState(), testing::rawParameter (*processor, "bypass") > 0.5f);
}

TEST_F (EditorUnderAutomation, EveryKindOfControlReachesTheHostAsAGesture)
{
    auto& catalogue = editor->getControlCatalogue();

    auto* gate = dynamic_cast<RotaryControl*> (catalogue.findControl ("gate"));
    auto* filterType = dynamic_cast<ChoiceControl*> (catalogue.findControl ("filterType"));
    auto* filterOn = dynamic_cast<ToggleControl*> (catalogue.findControl ("filterOn"));
    auto* bypass = test::findDescendantAs<juce::Button> (*editor, "Bypass: compare with the original sound");
    ASSERT_TRUE (gate != nullptr && filterType != nullptr && filterOn != nullptr && bypass != nullptr);

    auto& knob = gate->getKnob();
    const auto centre = knob.getLocalBounds().getCentre();

    struct Case
    {
        const char* parameterID;
        std::function<void()> edit;
        const char* hostSees;
    };
    const Case cases[] {
        { "gate", [&] {
              knob.mouseDown (test::makeMouseEvent (knob, centre, false, juce::ModifierKeys::leftButtonModifier));
              knob.mouseDrag (test::makeMouseEvent (knob, centre.translated (0, -30), true,
                                                    juce::ModifierKeys::leftButtonModifier));
              knob.mouseUp (test::makeMouseEvent (knob, centre.translated (0, -30), true));
          },
          "begin value end " },
        // An arrow key is a single step of its own undo transaction and a whole gesture.
        { "gate", [&] { knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); }, "begin value end " },
        { "filterType", [&] { filterType->getBox().setSelectedItemIndex (2, juce::sendNotificationSync); },
          "begin value end " },
        { "filterOn", [&] { test::clickButton (*filterOn); }, "begin value end " },
        { "bypass", [&] { test::clickButton (*bypass); }, "begin value end " },
    };

    for (const auto& c : cases)
    {
        HostView host (*processor->parameters.getParameter (c.parameterID));
        c.edit();
        // A click arrives as a message; a slow (instrumented) run may need more than one pass.
        test::pumpMessagesUntil ([&] { return host.events == c.hostSees; });
        EXPECT_EQ (host.events, juce::String (c.hostSees)) << c.parameterID;
        processor->parameters.copyState(); // the tree writes its values into the undo history on a timer
    }

    EXPECT_EQ (filterType->getBox().getSelectedItemIndex(), 2);
    EXPECT_GT (testing::rawParameter (*processor, "filterOn"), 0.5f);
    EXPECT_GT (testing::rawParameter (*processor, "bypass"), 0.5f);

    // Each edit is an undo step that takes back only its own change.
    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_LT (testing::rawParameter (*processor, "bypass"), 0.5f);
    EXPECT_GT (testing::rawParameter (*processor, "filterOn"), 0.5f);
    EXPECT_FALSE (bypass->getToggleState());
}

} // namespace kestralum
