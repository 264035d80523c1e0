#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/HostThreadCall.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <map>

// A host's program change is the host's, not an edit of the user's: it never lands in the
// editor's undo history, and Undo after it takes back only what the user did.
namespace kestralum
{
namespace
{
class HostProgramUndo : public testing::PluginEditorTest
{
protected:
    std::map<juce::String, float> values() const
    {
        std::map<juce::String, float> all;
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                all[ranged->getParameterID()] = ranged->getValue();
        return all;
    }

    int findPreset (const juce::String& name) const
    {
        for (int i = 0; i < processor->presetManager->getNumPresets(); ++i)
            if (processor->presetManager->getPresetName (i) == name)
                return i;
        return -1;
    }

    // As a knob does it: a new undo step, then the change, which the tree records into it
    // when it catches up from its timer.
    void turnKnob (const char* id, float value)
    {
        processor->undoManager.beginNewTransaction (id);
        testing::setParameter (*processor, id, value);
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return processor->undoManager.canUndo(); }));
    }
};
} // namespace

TEST_F (HostProgramUndo, UndoAfterAHostProgramChangeTakesBackOnlyTheUsersEdit)
{
    const int neonLead = findPreset ("Neon Lead"), deepResonance = findPreset ("Deep Resonance");
    ASSERT_GE (neonLead, 0);
    ASSERT_GE (deepResonance, 0);

    struct Route
    {
        const char* name;
        bool hostThread;
    };
    for (const auto& route : { Route { "host thread", true }, Route { "message thread", false } })
    {
        processor->presetManager->loadPreset (neonLead);
        test::pumpMessages (100);
        processor->undoManager.clearUndoHistory();
        const float mixBefore = processor->parameters.getParameter ("mix")->getValue();
        turnKnob ("mix", 0.3f);

        if (route.hostThread)
            test::callFromHostThread ([&] { processor->setCurrentProgram (deepResonance); });
        else
            processor->setCurrentProgram (deepResonance);
        test::pumpMessages (400);
        auto expected = values();
        ASSERT_EQ (processor->presetManager->currentIndex.load(), deepResonance) << route.name;

        ASSERT_TRUE (processor->undoManager.undo()) << route.name;
        test::pumpMessages (100);
        expected["mix"] = mixBefore;
        juce::StringArray moved;
        for (const auto& [id, value] : values())
            if (std::abs (value - expected[id]) > 1.0e-6f)
                moved.add (id);
        EXPECT_EQ (moved.joinIntoString (", "), juce::String()) << route.name;
        EXPECT_EQ (processor->presetManager->getCurrentPresetName(), "Deep Resonance") << route.name;
        EXPECT_FALSE (processor->undoManager.canUndo()) << route.name;
    }
}

} // namespace kestralum
