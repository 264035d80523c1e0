#include "presets/PresetManager.h"
#include "presets/UserPresetCache.h"

#include <gtest/gtest.h>

namespace kestralum
{
namespace
{
class UserPresetCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    void write (const juce::String& fileName, const juce::String& presetName)
    {
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText ("<KESTRALUM preset=\"" + presetName + "\"/>"));
    }

    // One rescan as the preset manager makes it: the names it lists, in file order.
    juce::String scan()
    {
        juce::StringArray names;
        cache.beginScan();
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.klpreset");
        files.sort();
        for (const auto& file : files)
        {
            Preset preset;
            if (cache.read (file, preset))
                names.add (preset.name);
        }
        cache.endScan();
        return names.joinIntoString (", ");
    }

    juce::String takeReads()
    {
        const auto text = reads.joinIntoString (", ");
        reads.clear();
        return text;
    }

    const juce::File folder = PresetManager::getUserPresetFolder();
    juce::StringArray reads;
    UserPresetCache cache { [this] (const juce::File& file, Preset& preset) {
        reads.add (file.getFileName());
        return PresetManager::readPresetFile (file, preset);
    } };
};
} // namespace

TEST_F (UserPresetCacheTest, RescanReadsOnlyFilesThatChanged)
{
    write ("a.klpreset", "Alpha");
    write ("b.klpreset", "Beta");
    ASSERT_TRUE (folder.getChildFile ("c.klpreset").replaceWithText ("not a preset"));

    EXPECT_EQ (scan(), "Alpha, Beta");
    EXPECT_EQ (takeReads(), "a.klpreset, b.klpreset, c.klpreset");

    // Nothing changed: nothing is read, the refused file stays refused.
    EXPECT_EQ (scan(), "Alpha, Beta");
    EXPECT_EQ (takeReads(), "");

    // Another size; the same size under a new file (as every save writes it); a new file.
    write ("a.klpreset", "Alpha Two");
    write ("b.klpreset", "Bet2");
    write ("d.klpreset", "Delta");
    EXPECT_EQ (scan(), "Alpha Two, Bet2, Delta");
    EXPECT_EQ (takeReads(), "a.klpreset, b.klpreset, d.klpreset");

    // Rewritten in place with the same size, then only touched: read again each time.
    {
        juce::FileOutputStream out (folder.getChildFile ("d.klpreset"));
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        const juce::String same ("<KESTRALUM preset=\"Dolta\"/>");
        ASSERT_TRUE (out.write (same.toRawUTF8(), same.getNumBytesAsUTF8()));
    }
    EXPECT_EQ (scan(), "Alpha Two, Bet2, Dolta");
    EXPECT_EQ (takeReads(), "d.klpreset");
    ASSERT_TRUE (folder.getChildFile ("a.klpreset").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    EXPECT_EQ (scan(), "Alpha Two, Bet2, Dolta");
    EXPECT_EQ (takeReads(), "a.klpreset");

    // A file that went and came back is read again.
    ASSERT_TRUE (folder.getChildFile ("b.klpreset").deleteFile());
    EXPECT_EQ (scan(), "Alpha Two, Dolta");
    write ("b.klpreset", "Bet2");
    EXPECT_EQ (scan(), "Alpha Two, Bet2, Dolta");
    EXPECT_EQ (takeReads(), "b.klpreset");
}

} // namespace kestralum
