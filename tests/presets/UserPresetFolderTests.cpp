// What the user preset folder costs and keeps: an instance stays cheap whatever the folder
// holds, a preset keeps what a load reads and applies exactly that, and any name can be saved.
#include "engine/KestralumAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <memory>
#include <random>
#include <thread>

namespace kestralum
{
namespace
{
class UserPresetFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // A preset as a save writes it.
    static juce::String savedPreset (const juce::String& name)
    {
        KestralumAudioProcessor processor;
        auto xml = processor.presetManager->createStateXml();
        xml->setAttribute ("preset", name);
        xml->removeAttribute ("index");
        xml->removeAttribute ("dirty");
        return xml->toString();
    }

    static int indexOf (PresetManager& manager, const juce::String& name)
    {
        for (int i = manager.numFactoryPresets; i < (int) manager.presets.size(); ++i)
            if (manager.presets[(size_t) i].name == name)
                return i;
        return -1;
    }

    static float valueOf (KestralumAudioProcessor& processor, const char* id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Heap allocations made by constructing one instance (not by destroying it).
    static std::int64_t allocationsToConstruct()
    {
        std::unique_ptr<KestralumAudioProcessor> processor;
        std::int64_t count = 0;
        {
            test::AllocationCounter counter;
            processor = std::make_unique<KestralumAudioProcessor>();
            count = counter.count();
        }
        return count;
    }

    // Heap bytes in use that constructing one instance, in place of the one given, leaves behind.
    static double heapKeptByConstruction (std::unique_ptr<KestralumAudioProcessor>& processor)
    {
        const auto inUse = [] {
            const auto info = mallinfo2();
            return (double) (info.uordblks + info.hblkhd);
        };
        processor.reset();
        const double before = inUse();
        processor = std::make_unique<KestralumAudioProcessor>();
        return inUse() - before;
    }

    const juce::File folder = PresetManager::getUserPresetFolder();
};
} // namespace

TEST_F (UserPresetFolder, AFurtherInstanceCostsLittleWhateverTheFolderHolds)
{
    allocationsToConstruct(); // first-use statics out of the way
    const auto withEmptyFolder = allocationsToConstruct();

    constexpr int count = 300;
    const auto text = savedPreset ("NAME");
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i) + ".klpreset")
                         .replaceWithText (text.replace ("\"NAME\"", "\"Preset " + juce::String (i) + "\"")));

    KestralumAudioProcessor first; // as a session that already holds an instance
    ASSERT_EQ (first.getNumPrograms(), first.presetManager->numFactoryPresets + count);

    // Listing a file and keeping its entry take a few allocations; reading it again, hundreds.
    const auto perPreset = (double) (allocationsToConstruct() - withEmptyFolder) / count;
    EXPECT_LT (perPreset, 16.0);
}

// Every instance lists the same user presets: what each preset holds is kept once, not once per instance.
TEST_F (UserPresetFolder, AFurtherInstanceKeepsLittleMemoryForEachListedPreset)
{
    std::unique_ptr<KestralumAudioProcessor> first, further;
    heapKeptByConstruction (further);
    const auto withEmptyFolder = heapKeptByConstruction (further);

    constexpr int count = 300;
    const auto text = savedPreset ("NAME");
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i) + ".klpreset")
                         .replaceWithText (text.replace ("\"NAME\"", "\"Preset " + juce::String (i) + "\"")));

    first = std::make_unique<KestralumAudioProcessor>();
    ASSERT_EQ (first->getNumPrograms(), first->presetManager->numFactoryPresets + count);

    // Its entry in the list; a copy of its values would be some 2 kB.
    const auto perPreset = (heapKeptByConstruction (further) - withEmptyFolder) / count;
    EXPECT_LT (perPreset, 512.0);
}

// One reading rule, from the list and as a host's state: every row is read and the first row
// of each parameter counts, wherever it stands.
TEST_F (UserPresetFolder, AListedPresetAndTheSameFileAsAHostStateGiveTheSameValues)
{
    juce::MemoryOutputStream text;
    text << "<KESTRALUM version=\"1\" preset=\"Long\">"
         << "<PARAM id=\"formant\" value=\"2.5\"/><PARAM id=\"outGain\" value=\"-4\"/>";
    for (int i = 0; i < 3000; ++i)
        text << "<PARAM id=\"unknown " << i << "\" value=\"1\"/>";
    text << "<PARAM id=\"formant\" value=\"1\"/><PARAM id=\"pitchShift\" value=\"7\"/></KESTRALUM>";
    ASSERT_TRUE (folder.getChildFile ("Long.klpreset").replaceWithText (text.toString()));

    KestralumAudioProcessor listed, restored;
    auto& manager = *listed.presetManager;
    const int index = indexOf (manager, "Long");
    ASSERT_GE (index, 0);
    EXPECT_LE (manager.presets[(size_t) index].values.size(), (size_t) listed.getParameters().size());
    ASSERT_TRUE (manager.loadPreset (index));
    const auto document = juce::parseXML (text.toString());
    ASSERT_NE (document, nullptr);
    ASSERT_TRUE (restored.presetManager->restoreFromXml (*document));

    for (const auto& [id, expected] : { std::pair { "formant", 2.5f }, { "outGain", -4.0f }, { "pitchShift", 7.0f } })
    {
        EXPECT_FLOAT_EQ (valueOf (listed, id), expected) << id << " from the list";
        EXPECT_FLOAT_EQ (valueOf (restored, id), expected) << id << " as a host state";
    }
}

// Loading from the list applies what the framework's parser reads from the file, to the bit.
TEST_F (UserPresetFolder, ALoadedUserPresetAppliesExactlyTheValuesItHeld)
{
    KestralumAudioProcessor saver;
    std::mt19937 random (27);
    for (auto* parameter : saver.getParameters())
        parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
    ASSERT_TRUE (saver.presetManager->saveUserPreset ("Everything"));
    const auto file = folder.getChildFile ("Everything.klpreset");

    KestralumAudioProcessor loader, restorer;
    const int index = indexOf (*loader.presetManager, "Everything");
    ASSERT_GE (index, 0);
    ASSERT_TRUE (loader.presetManager->loadPreset (index));
    const auto document = juce::parseXML (file);
    ASSERT_NE (document, nullptr);
    ASSERT_TRUE (restorer.presetManager->restoreFromXml (*document));
    restorer.parameters.getParameter ("bypass")->setValueNotifyingHost (loader.parameters.getParameter ("bypass")->getValue());

    for (int i = 0; i < saver.getParameters().size(); ++i)
        EXPECT_EQ (loader.getParameters()[i]->getValue(), restorer.getParameters()[i]->getValue())
            << loader.getParameters()[i]->getName (64);
}

TEST_F (UserPresetFolder, InstancesMadeOnSeveralThreadsListTheSameFolder)
{
    const auto text = savedPreset ("NAME");
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE (folder.getChildFile ("p" + juce::String (i) + ".klpreset")
                         .replaceWithText (text.replace ("\"NAME\"", "\"P" + juce::String (i) + "\"")));

    std::vector<juce::String> lists (4);
    std::vector<std::thread> threads;
    for (auto& list : lists)
        threads.emplace_back ([&list] {
            KestralumAudioProcessor processor;
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                list << processor.getProgramName (i) << "\n";
        });
    for (auto& thread : threads)
        thread.join();

    KestralumAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), processor.presetManager->numFactoryPresets + 60);
    for (const auto& list : lists)
        EXPECT_EQ (list, lists[0]);
}

// A name of 64 characters can take 256 bytes; file names end at 255, and the save writes a
// longer temporary name first.
TEST_F (UserPresetFolder, ANameLongInBytesIsSavedWholeUnderAShorterFileName)
{
    const auto emoji = juce::String::charToString ((juce::juce_wchar) 0x1f3a4);
    for (const auto& name : { juce::String::repeatedString (emoji, 59), juce::String::repeatedString (emoji, 64),
                              juce::String::repeatedString (emoji, 63) + "b",
                              juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0xe9), 64) })
    {
        KestralumAudioProcessor processor;
        auto& manager = *processor.presetManager;
        ASSERT_TRUE (manager.saveUserPreset (name)) << name;
        EXPECT_EQ (manager.getCurrentPresetName(), name);
        const int index = manager.currentIndex.load();
        ASSERT_GE (index, manager.numFactoryPresets) << name;
        EXPECT_EQ (manager.presets[(size_t) index].name, name);
        EXPECT_LE (manager.presets[(size_t) index].file.getFileName().getNumBytesAsUTF8(), 128u);
    }

    // Names that share the shortened file name keep their own files.
    KestralumAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), processor.presetManager->numFactoryPresets + 4);
}

// A preset is a few KB: a file far larger is not read, not listed, and named to the user.
TEST_F (UserPresetFolder, FilesTooLargeToBePresetsAreNotListedButNamed)
{
    const auto text = savedPreset ("NAME");
    ASSERT_TRUE (folder.getChildFile ("Small.klpreset").replaceWithText (text.replace ("\"NAME\"", "\"Small\"")));
    // A good document just under 1 MiB, padded as a hand-edited file might be.
    const juce::String head = "<KESTRALUM version=\"1\" preset=\"Big\"><PARAM id=\"formant\" value=\"2\"/>";
    const auto big = head + juce::String::repeatedString (" ", 1024 * 1024 - 64 - head.length()) + "</KESTRALUM>";
    ASSERT_TRUE (folder.getChildFile ("Big.klpreset").replaceWithText (big));

    KestralumAudioProcessor processor;
    auto& manager = *processor.presetManager;
    EXPECT_GE (indexOf (manager, "Small"), 0);
    EXPECT_EQ (indexOf (manager, "Big"), -1);
    EXPECT_EQ (manager.getTooLargeFiles(), juce::StringArray { "Big.klpreset" });

    // Made small again, it is listed at the next look.
    ASSERT_TRUE (folder.getChildFile ("Big.klpreset").replaceWithText (text.replace ("\"NAME\"", "\"Big\"")));
    manager.rescanUserPresets();
    EXPECT_GE (indexOf (manager, "Big"), 0);
    EXPECT_TRUE (manager.getTooLargeFiles().isEmpty());
}

// A name needs something that shows; a name of dots never becomes a hidden file; the NFC and
// NFD spellings of a name are one preset.
TEST_F (UserPresetFolder, NamesWithNothingVisibleAreRefusedAndSpellingsOfOneNameAreOnePreset)
{
    const auto c = [] (juce::juce_wchar character) { return juce::String::charToString (character); };
    struct Case
    {
        juce::String name;
        bool usable;
    };
    const Case cases[] = { { "...", false },
                           { " . . ", false },
                           { c (0xa0) + c (0xa0), false },
                           { c (0x3000) + c (0x3000) + c (0x3000), false },
                           { c (0x200b) + c (0x2060) + c (0xfeff), false },
                           { ".Lead", true },
                           { "...Lead", true },
                           { c (0xa0) + "Lead" + c (0x3000), true } };
    KestralumAudioProcessor processor;
    auto& manager = *processor.presetManager;
    for (const auto& test : cases)
    {
        EXPECT_EQ (PresetManager::isUsablePresetName (test.name), test.usable) << test.name;
        EXPECT_EQ (manager.saveUserPreset (test.name), test.usable) << test.name;
    }
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        EXPECT_FALSE (file.getFileName().startsWithChar ('.')) << file.getFileName();
    KestralumAudioProcessor after;
    EXPECT_EQ (after.getNumPrograms() - after.presetManager->numFactoryPresets, 3);

    // "Café" written composed and decomposed.
    const auto composed = "Caf" + c (0xe9);
    const auto decomposed = "Cafe" + c (0x301);
    ASSERT_TRUE (manager.saveUserPreset (decomposed));
    EXPECT_EQ (manager.getCurrentPresetName(), composed);
    ASSERT_TRUE (manager.saveUserPreset (composed));
    manager.rescanUserPresets();
    EXPECT_EQ (manager.getNumPresets() - manager.numFactoryPresets, 4);
    EXPECT_GE (indexOf (manager, composed), 0);
}

// The current preset follows its file through a rename on disk; once its file is gone, what is
// loaded shows as not saved anywhere, never as the preset still loaded.
TEST_F (UserPresetFolder, TheCurrentPresetFollowsARenameAndIsNotShownLoadedOnceDeleted)
{
    KestralumAudioProcessor processor;
    auto& manager = *processor.presetManager;
    ASSERT_TRUE (manager.saveUserPreset ("Verse"));
    ASSERT_TRUE (manager.saveUserPreset ("Chorus"));
    const auto chorusFile = folder.getChildFile ("Chorus.klpreset");

    // Renamed on disk, its name kept inside.
    const auto renamed = folder.getChildFile ("Aaa.klpreset");
    ASSERT_TRUE (chorusFile.moveFileTo (renamed));
    manager.rescanUserPresets();
    const int current = manager.currentIndex.load();
    ASSERT_GE (current, manager.numFactoryPresets);
    EXPECT_EQ (manager.presets[(size_t) current].file, renamed);
    EXPECT_EQ (manager.getCurrentPresetName(), "Chorus");
    EXPECT_FALSE (manager.dirty.load());

    ASSERT_TRUE (renamed.deleteFile());
    manager.rescanUserPresets();
    EXPECT_EQ (manager.currentIndex.load(), -1);
    EXPECT_TRUE (manager.dirty.load()) << "shown as modified: kept in no preset now";
}

} // namespace kestralum
