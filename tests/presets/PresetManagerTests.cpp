#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace kestralum
{
namespace
{
class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { PresetManager::getUserPresetFolder().deleteRecursively(); }
    void TearDown() override { PresetManager::getUserPresetFolder().deleteRecursively(); }

    float get (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void set (const char* id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    PresetManager& manager() { return *processor->presetManager; }

    std::unique_ptr<KestralumAudioProcessor> processor = std::make_unique<KestralumAudioProcessor>();
};

juce::File writeFile (const juce::String& name, const juce::String& text)
{
    auto folder = PresetManager::getUserPresetFolder();
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.replaceWithText (text);
    return file;
}
} // namespace

TEST_F (PresetManagerTest, StartsOnInitWithLayoutDefaults)
{
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    EXPECT_EQ (manager().currentIndex.load(), 0);
    EXPECT_FALSE (manager().dirty.load());
    EXPECT_FLOAT_EQ (get ("outGain"), 0.0f);
    EXPECT_EQ (PresetManager::getCategoryNames().size(), 16);
    EXPECT_EQ (PresetManager::getCategoryNames()[15], "User");
}

TEST_F (PresetManagerTest, LoadingIsOneUndoStep)
{
    set ("pitchShift", 7.0f);
    set ("outGain", -6.0f);
    processor->parameters.copyState(); // the tree catches up, as its timer would
    processor->undoManager.beginNewTransaction();

    ASSERT_TRUE (manager().loadPreset (0));
    processor->parameters.copyState();
    EXPECT_FLOAT_EQ (get ("pitchShift"), 0.0f);
    EXPECT_FLOAT_EQ (get ("outGain"), 3.0f);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Load Preset");

    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_FLOAT_EQ (get ("pitchShift"), 7.0f);
    EXPECT_FLOAT_EQ (get ("outGain"), -6.0f);
}

TEST_F (PresetManagerTest, UndoAndRedoOfALoadBringBackThePresetShown)
{
    const auto indexOf = [this] (const juce::String& name)
    {
        for (int i = 0; i < (int) manager().presets.size(); ++i)
            if (manager().presets[(size_t) i].name == name)
                return i;
        return -1;
    };
    const auto values = [this]
    {
        std::vector<float> all;
        for (auto* parameter : processor->getParameters())
            all.push_back (parameter->getValue());
        return all;
    };
    // Undo goes through the parameter tree's unnormalised values: equal up to rounding.
    const auto sameValues = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs (a[i] - b[i]) > 1.0e-5f)
                return false;
        return a.size() == b.size();
    };
    const int crystal = indexOf ("Crystal Voice");
    const int robot = indexOf ("Robot Chopper");
    ASSERT_GE (crystal, 0);
    ASSERT_GE (robot, 0);

    // Loaded as it is, and loaded then edited: undo shows exactly what was shown before.
    for (const bool edited : { false, true })
    {
        auto& undoManager = processor->undoManager;
        ASSERT_TRUE (manager().loadPreset (crystal));
        if (edited)
        {
            undoManager.beginNewTransaction ("Formant");
            set ("formant", 2.0f);
        }
        const auto before = values();

        ASSERT_TRUE (manager().loadPreset (robot));
        const auto after = values();
        ASSERT_FALSE (sameValues (after, before));

        ASSERT_TRUE (undoManager.undo());
        EXPECT_TRUE (sameValues (values(), before)) << edited;
        EXPECT_EQ (manager().getCurrentPresetName(), "Crystal Voice") << edited;
        EXPECT_EQ (manager().currentIndex.load(), crystal) << edited;
        EXPECT_EQ (manager().dirty.load(), edited);

        ASSERT_TRUE (undoManager.redo());
        EXPECT_TRUE (sameValues (values(), after)) << edited;
        EXPECT_EQ (manager().getCurrentPresetName(), "Robot Chopper") << edited;
        EXPECT_EQ (manager().currentIndex.load(), robot) << edited;
        EXPECT_FALSE (manager().dirty.load()) << edited;
    }
}

TEST_F (PresetManagerTest, OutOfRangeLoadDoesNothing)
{
    set ("pitchShift", 2.0f);
    EXPECT_FALSE (manager().loadPreset (-1));
    EXPECT_FALSE (manager().loadPreset ((int) manager().presets.size()));
    EXPECT_FLOAT_EQ (get ("pitchShift"), 2.0f);
}

TEST_F (PresetManagerTest, NextAndPreviousWrap)
{
    ASSERT_TRUE (processor->presetManager->saveUserPreset ("Zeta"));
    const int n = (int) manager().presets.size();
    ASSERT_GE (n, 2);

    manager().currentIndex.store (-1);
    manager().loadNextPreset();
    EXPECT_EQ (manager().currentIndex.load(), 1 % n);

    manager().loadPreset (n - 1);
    manager().loadNextPreset();
    EXPECT_EQ (manager().currentIndex.load(), 0);

    manager().loadPreviousPreset();
    EXPECT_EQ (manager().currentIndex.load(), n - 1);
    EXPECT_EQ (manager().getCurrentPresetName(), "Zeta");

    manager().currentIndex.store (-1);
    manager().loadPreviousPreset();
    EXPECT_EQ (manager().currentIndex.load(), n - 1);
}

TEST_F (PresetManagerTest, ModifiedFlagIgnoresBypassAndLoads)
{
    manager().loadPreset (0);
    EXPECT_FALSE (manager().dirty.load());
    set ("bypass", 1.0f);
    EXPECT_FALSE (manager().dirty.load());
    set ("formant", 1.0f);
    EXPECT_TRUE (manager().dirty.load());
    manager().loadPreset (0);
    EXPECT_FALSE (manager().dirty.load());
    EXPECT_FLOAT_EQ (get ("bypass"), 1.0f); // loads never touch bypass
}

TEST_F (PresetManagerTest, RestoreChecksIndexAgainstName)
{
    juce::XmlElement state ("KESTRALUM");
    state.setAttribute ("preset", "Init");
    state.setAttribute ("index", "0");
    state.setAttribute ("dirty", "1");
    ASSERT_TRUE (manager().restoreFromXml (state));
    EXPECT_EQ (manager().currentIndex.load(), 0);
    EXPECT_TRUE (manager().dirty.load());

    state.setAttribute ("preset", "Someone Else");
    manager().restoreFromXml (state);
    EXPECT_EQ (manager().currentIndex.load(), -1);
    EXPECT_EQ (manager().getCurrentPresetName(), "Someone Else");

    state.setAttribute ("preset", "Init");
    state.setAttribute ("index", "abc"); // reads as 0
    manager().restoreFromXml (state);
    EXPECT_EQ (manager().currentIndex.load(), 0);

    state.setAttribute ("preset", juce::String::repeatedString ("n", 70));
    manager().restoreFromXml (state);
    EXPECT_EQ (manager().getCurrentPresetName().length(), 64);

    EXPECT_FALSE (manager().restoreFromXml (juce::XmlElement ("OTHER")));
}

TEST_F (PresetManagerTest, SaveTrimsCutsAndMakesTheEntryCurrent)
{
    set ("formant", 2.5f);
    ASSERT_TRUE (manager().saveUserPreset ("  My Lead  "));
    EXPECT_EQ (manager().getCurrentPresetName(), "My Lead");
    EXPECT_FALSE (manager().dirty.load());
    const int index = manager().currentIndex.load();
    ASSERT_GE (index, manager().numFactoryPresets);
    EXPECT_EQ (manager().presets[(size_t) index].name, "My Lead");
    EXPECT_TRUE (PresetManager::getUserPresetFolder().getChildFile ("My Lead.klpreset").existsAsFile());

    const auto longName = juce::String::repeatedString ("a", 70);
    ASSERT_TRUE (manager().saveUserPreset (longName));
    EXPECT_EQ (manager().getCurrentPresetName(), longName.substring (0, 64));

    EXPECT_FALSE (manager().saveUserPreset ("   "));
    EXPECT_FALSE (manager().saveUserPreset ("/:?*")); // nothing left for a file name

    set ("formant", 0.0f);
    manager().loadPreset (index);
    EXPECT_FLOAT_EQ (get ("formant"), 2.5f);
}

TEST_F (PresetManagerTest, IllegalCharactersLeaveTheFileNameButNotTheListName)
{
    ASSERT_TRUE (manager().saveUserPreset ("Lead/Verse: 2"));
    EXPECT_TRUE (PresetManager::getUserPresetFolder().getChildFile ("LeadVerse 2.klpreset").existsAsFile());
    EXPECT_EQ (manager().presets.back().name, "Lead/Verse: 2");

    // Saving the same name again replaces its file.
    ASSERT_TRUE (manager().saveUserPreset ("Lead/Verse: 2"));
    EXPECT_EQ ((int) manager().presets.size(), manager().numFactoryPresets + 1);

    // A different name with the same legal file name must not destroy the first.
    ASSERT_TRUE (manager().saveUserPreset ("LeadVerse 2"));
    EXPECT_EQ ((int) manager().presets.size(), manager().numFactoryPresets + 2);
}

TEST_F (PresetManagerTest, RescanSortsFiltersAndSkips)
{
    writeFile ("b.klpreset", "<KESTRALUM version=\"1\" preset=\"beta\"/>");
    writeFile ("a.klpreset", "<KESTRALUM version=\"1\" preset=\"Alpha\"><PARAM id=\"formant\" value=\"2\"/></KESTRALUM>");
    writeFile ("Unnamed Thing.klpreset", "<kestralum/>");
    writeFile ("c.klpreset", "not xml at all");
    writeFile ("d.klpreset", "<OTHER preset=\"x\"/>");
    writeFile ("e.txt", "<KESTRALUM preset=\"wrong extension\"/>");
    PresetManager::getUserPresetFolder().getChildFile ("sub.klpreset").createDirectory();
    writeFile ("Upper.klpreset", "<KESTRALUM preset=\"Gamma\"/>");
    writeFile ("lower.klpreset", "<KESTRALUM preset=\"gamma\"/>"); // differs only in case: two files

    manager().rescanUserPresets();
    juce::StringArray names;
    for (int i = manager().numFactoryPresets; i < (int) manager().presets.size(); ++i)
    {
        names.add (manager().presets[(size_t) i].name);
        EXPECT_FALSE (manager().presets[(size_t) i].isFactory);
        EXPECT_EQ (manager().presets[(size_t) i].category, "User");
    }
    ASSERT_EQ (names.size(), 5);
    EXPECT_EQ (names[0], "Alpha");
    EXPECT_EQ (names[1], "beta");
    EXPECT_TRUE (names[2].equalsIgnoreCase ("gamma"));
    EXPECT_TRUE (names[3].equalsIgnoreCase ("gamma"));
    EXPECT_EQ (names[4], "Unnamed Thing");

    PresetManager::getUserPresetFolder().deleteRecursively();
    manager().rescanUserPresets();
    EXPECT_EQ ((int) manager().presets.size(), manager().numFactoryPresets);
}

// The current preset is one preset in the name and the index alike: a rescan that moves its
// entry follows it, and one that drops its file leaves no other entry marked current.
TEST_F (PresetManagerTest, RescanKeepsTheCurrentPresetOrMarksNone)
{
    struct Case { const char* change; const char* expectedCurrent; };
    for (const auto c : { Case { "delete an earlier file", "Beta" }, Case { "add an earlier file", "Beta" },
                          Case { "delete the current file", nullptr }, Case { "nothing", "Beta" } })
    {
        SCOPED_TRACE (c.change);
        PresetManager::getUserPresetFolder().deleteRecursively();
        for (auto* name : { "Alpha", "Beta", "Gamma" })
            ASSERT_TRUE (manager().saveUserPreset (name));
        ASSERT_TRUE (manager().loadPreset (manager().numFactoryPresets + 1));
        ASSERT_EQ (manager().getCurrentPresetName(), "Beta");

        const auto folder = PresetManager::getUserPresetFolder();
        const juce::String change (c.change);
        if (change == "delete an earlier file")
            folder.getChildFile ("Alpha.klpreset").deleteFile();
        else if (change == "add an earlier file")
            writeFile ("Aardvark.klpreset", "<KESTRALUM version=\"1\" preset=\"Aardvark\"/>");
        else if (change == "delete the current file")
            folder.getChildFile ("Beta.klpreset").deleteFile();
        manager().rescanUserPresets();

        EXPECT_EQ (manager().getCurrentPresetName(), "Beta"); // the header keeps showing it
        const int index = manager().currentIndex.load();
        if (c.expectedCurrent == nullptr)
            EXPECT_EQ (index, -1);
        else
        {
            ASSERT_GE (index, 0);
            ASSERT_LT (index, (int) manager().presets.size());
            EXPECT_EQ (manager().presets[(size_t) index].name, c.expectedCurrent);
        }
    }
}

TEST_F (PresetManagerTest, CraftedFilesCannotReadOtherFilesOrHang)
{
    const auto secret = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestralum-secret.txt");
    secret.replaceWithText ("SECRET");
    writeFile ("x.klpreset", "<?xml version=\"1.0\"?><!DOCTYPE KESTRALUM [<!ENTITY e SYSTEM \"file://"
                                 + secret.getFullPathName() + "\">]><KESTRALUM preset=\"&e;\"/>");
    writeFile ("y.klpreset", "<?xml version=\"1.0\"?><!DOCTYPE KESTRALUM SYSTEM \"/dev/stdin\"><KESTRALUM preset=\"p\"/>");
    writeFile ("big.klpreset", "<KESTRALUM preset=\"big\">" + juce::String::repeatedString (" ", 1100000) + "</KESTRALUM>");

    manager().rescanUserPresets();
    EXPECT_EQ ((int) manager().presets.size(), manager().numFactoryPresets);
    secret.deleteFile();
}

TEST_F (PresetManagerTest, AnotherInstanceSeesASavedPresetAfterRescan)
{
    KestralumAudioProcessor other;
    ASSERT_TRUE (manager().saveUserPreset ("Shared"));
    EXPECT_EQ ((int) other.presetManager->presets.size(), other.presetManager->numFactoryPresets);
    other.presetManager->rescanUserPresets();
    EXPECT_EQ (other.presetManager->presets.back().name, "Shared");
}

TEST_F (PresetManagerTest, HostThreadReadersNeverSeeAHalfBuiltList)
{
    for (int i = 0; i < 20; ++i)
        writeFile ("p" + juce::String (i) + ".klpreset", "<KESTRALUM preset=\"P" + juce::String (i) + "\"/>");
    manager().rescanUserPresets();
    const int full = (int) manager().presets.size();
    const int factory = manager().numFactoryPresets;

    std::atomic<bool> stop { false };
    std::atomic<int> badCounts { 0 };
    std::thread host ([&] {
        while (! stop.load())
        {
            const int n = processor->getNumPrograms();
            if (n != full && n != factory)
                ++badCounts;
            processor->getProgramName (n - 1);
        }
    });
    for (int i = 0; i < 50; ++i)
        manager().rescanUserPresets();
    stop.store (true);
    host.join();
    EXPECT_EQ (badCounts.load(), 0);
}

} // namespace kestralum
