/*
 * Tests the editor's control catalogue. They check that each parameter but bypass has a control
 * and that moving a control through its own widget changes its parameter and no other. They check
 * that the tune card's three knobs drive the same parameters as their counterparts, and that
 * styles, captions and translated texts follow the stored language. Each test builds its own
 * processor and editor. The fixture resets the interface settings first and puts back English
 * after, since the language lives in the settings and the interface beyond any one editor.
 */
#include "editor/KestralumAudioProcessorEditor.h"
#include "engine/KestralumAudioProcessor.h"
#include "tests/support/EditorFixture.h"
#include "ui/ChoiceControl.h"
#include "ui/RotaryControl.h"
#include "ui/ToggleControl.h"
#include "ui/Translation.h"
#include "ui/UiSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kestralum
{
namespace
{

using Editor = KestralumAudioProcessorEditor;
using namespace kestralum::testing;

class ControlCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from reset settings; the styles test changes the language before it
        // builds the editor.
        settings = resetInterfaceSettings();
    }

    void TearDown() override
    {
        // Both the stored language and the interface language go back to English, so translated
        // texts from a failed test cannot reach later ones.
        settings->setLanguage ("en");
        setInterfaceLanguage ("en");
    }

    static std::map<juce::String, float> parameterValues (KestralumAudioProcessor& processor)
    {
        // Normalised values by parameter ID; only ranged parameters are counted.
        std::map<juce::String, float> values;

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values[ranged->getParameterID()] = ranged->getValue();

        return values;
    }

    // Moves a control through its own widget, as a user would.
    static void moveControl (juce::Component& control)
    {
        if (auto* rotary = dynamic_cast<RotaryControl*> (&control))
        {
            auto& knob = rotary->getKnob();
            // Goes to the maximum unless the knob is already there, then to the minimum, so the
            // value changes: a knob at the top of 0 to 1 moves to 0.
            const auto target = knob.getValue() < knob.getMaximum() ? knob.getMaximum() : knob.getMinimum();
            // Synchronous notification makes the parameter change before parameterValues reads it
            // again.
            knob.setValue (target, juce::sendNotificationSync);
        }
        else if (auto* choice = dynamic_cast<ChoiceControl*> (&control))
        {
            auto& box = choice->getBox();
            // Steps to the next item and wraps: with three items, index 2 goes to 0.
            box.setSelectedItemIndex ((box.getSelectedItemIndex() + 1) % box.getNumItems(), juce::sendNotificationSync);
        }
        else if (auto* toggle = dynamic_cast<ToggleControl*> (&control))
        {
            toggle->setToggleState (! toggle->getToggleState(), juce::sendNotificationSync);
        }
    }

    static juce::String parameterOfKey (const juce::String& key)
    {
        // Tune card keys name second controls for these parameters; every other key is the
        // parameter ID itself.
        static const std::map<juce::String, juce::String> secondControls {
            { "tune.correct", "correction" }, { "tune.speed", "retune" }, { "tune.tracking", "tracking" }
        };
        const auto found = secondControls.find (key);
        return found != secondControls.end() ? found->second : key;
    }

    std::shared_ptr<UiSettings> settings;
};

TEST_F (ControlCatalogueTest, EveryParameterButBypassHasOneControlThatMovesOnlyIt)
{
    auto processor = makeEditorProcessor (false);
    Editor editor (*processor);
    const auto& controls = editor.getControlCatalogue().getControlsByKey();

    // 134 parameters less bypass, which has no control, give 133 keys, and the three tune card
    // keys make 136.
    EXPECT_EQ (controls.size(), 136u);
    EXPECT_EQ (editor.getControlCatalogue().size(), 136u) << "one owned control per key";

    const auto before = parameterValues (*processor);
    ASSERT_EQ (before.size(), 134u);

    for (const auto& [id, value] : before)
    {
        if (id == "bypass")
            EXPECT_EQ (editor.findControl (id), nullptr) << "the header bar's power button handles bypass";
        else
            EXPECT_NE (editor.findControl (id), nullptr) << id;
    }

    for (const auto& [key, control] : controls)
    {
        const auto id = parameterOfKey (key);
        // A key with no parameter would leave the move check below with nothing to compare.
        ASSERT_TRUE (before.count (id) == 1) << key << " is bound to no parameter";

        // Read again for each control, because earlier moves changed values.
        const auto start = parameterValues (*processor);
        moveControl (*control);
        const auto after = parameterValues (*processor);

        // Exact comparison: any change to another parameter fails, not just a large one.
        for (const auto& [otherId, value] : after)
        {
            if (otherId == id)
                EXPECT_NE (value, start.at (otherId)) << key << " did not move " << id;
            else
                EXPECT_EQ (value, start.at (otherId)) << key << " moved " << otherId;
        }
    }
}

TEST_F (ControlCatalogueTest, TuneCardKnobsShareTheirParametersWithTheTuningPanel)
{
    auto processor = makeEditorProcessor (false);
    Editor editor (*processor);

    for (const auto& [key, id] : { std::pair<const char*, const char*> { "tune.correct", "correction" },
                                   { "tune.speed", "retune" }, { "tune.tracking", "tracking" } })
    {
        auto* second = dynamic_cast<RotaryControl*> (editor.findControl (key));
        auto* first = dynamic_cast<RotaryControl*> (editor.findControl (id));
        ASSERT_NE (second, nullptr);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (first, second);

        // A point set by the range: from 0 to 100 the target is 25.
        const auto target = (second->getKnob().getMinimum() + second->getKnob().getMaximum()) * 0.25;
        second->getKnob().setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (first->getKnob().getValue(), second->getKnob().getValue(), 1.0e-6) << key;
        // The looser bound leaves room for the parameter's float rounding.
        EXPECT_NEAR (rawParameter (*processor, id), second->getKnob().getValue(), 1.0e-4) << key;
    }
}

TEST_F (ControlCatalogueTest, StylesCaptionsAndTranslatedTexts)
{
    auto processor = makeEditorProcessor (false);
    settings->setLanguage ("es"); // the editor's look and feel takes the stored language
    Editor editor (*processor);

    const auto flag = [&editor] (const char* key, const char* name)
    { return (bool) editor.findControl (key)->getProperties()[name]; };
    const auto bipolar = [&editor] (const char* key)
    { return (bool) dynamic_cast<RotaryControl*> (editor.findControl (key))->getKnob().getProperties()["bipolar"]; };

    EXPECT_TRUE (flag ("laOn", "switch"));
    EXPECT_TRUE (flag ("lbOn", "switch"));
    EXPECT_FALSE (flag ("eqOn", "switch"));
    EXPECT_TRUE (flag ("noteCs", "chip"));
    EXPECT_TRUE (bipolar ("inputGain"));
    EXPECT_TRUE (bipolar ("lfo2Amount"));
    EXPECT_FALSE (bipolar ("tracking"));
    EXPECT_FALSE (bipolar ("tune.correct"));

    // Switch and toggle texts and tooltips follow the language; knob and chip captions stay English.
    auto* voiceTrack = dynamic_cast<ToggleControl*> (editor.findControl ("voiceTrack"));
    auto* layerOn = dynamic_cast<ToggleControl*> (editor.findControl ("laOn"));
    auto* chip = dynamic_cast<ToggleControl*> (editor.findControl ("noteCs"));
    auto* pitchShift = dynamic_cast<RotaryControl*> (editor.findControl ("pitchShift"));
    ASSERT_TRUE (voiceTrack != nullptr && layerOn != nullptr && chip != nullptr && pitchShift != nullptr);

    EXPECT_EQ (voiceTrack->getButtonText(), "SEGUIR VOZ");
    EXPECT_EQ (layerOn->getButtonText(), "ACTIVO");
    EXPECT_EQ (chip->getButtonText(), "C#");
    EXPECT_EQ (pitchShift->getCaption(), "Pitch Shift");
    // Equal to the translation and unlike the English source, so a Spanish text exists and the
    // knob shows it.
    EXPECT_EQ (pitchShift->getKnob().getTooltip(),
               tr ("Transposes the voice in semitones without changing its formants or duration."));
    EXPECT_NE (pitchShift->getKnob().getTooltip(),
               "Transposes the voice in semitones without changing its formants or duration.");
}

} // namespace
} // namespace kestralum
