// Documents from outside, as a stranger's project or a shared preset folder can hold them:
// deep nesting, entity bombs, FIFOs, links to devices, oversized and junk files. None may
// crash, hang or exhaust the host; good presets next to them still load.
#include "engine/KestralumAudioProcessor.h"
#include "presets/GuardedXmlReader.h"
#include "presets/PresetFileReader.h"
#include "presets/PresetManager.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <iostream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{
namespace
{
constexpr int limit = GuardedXmlReader::maxDepth;
constexpr int mebibyte = 1024 * 1024;

// Text from bytes that may be malformed UTF-8, decoded with their length as the framework
// decodes a file or a saved state (without it the framework reads past the end).
juce::String fromBytes (const char* bytes) { return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)); }

// A preset whose elements nest `depth` deep (the root counts as 1); it sets "pitchShift" to 7.
juce::String nestedDocument (const juce::String& name, int depth)
{
    juce::String text;
    text.preallocateBytes ((size_t) depth * 8 + 200);
    text << "<KESTRALUM version=\"1\" preset=\"" << name << "\"><PARAM id=\"pitchShift\" value=\"7\"/>";
    text << juce::String::repeatedString ("<n>", depth - 1) << juce::String::repeatedString ("</n>", depth - 1);
    return text + "</KESTRALUM>";
}

// A good preset padded with blanks to exactly `bytes` bytes.
juce::String paddedDocument (const juce::String& name, int bytes)
{
    const juce::String head = "<KESTRALUM version=\"1\" preset=\"" + name + "\"><PARAM id=\"pitchShift\" value=\"7\"/>";
    const juce::String tail = "</KESTRALUM>";
    return head + juce::String::repeatedString (" ", bytes - head.length() - tail.length()) + tail;
}

// A preset whose one attribute alternates text and line-break references, `bytes` long in all:
// the framework's parser copies the value whole at every reference.
juce::String alternatingReferences (const juce::String& name, int bytes)
{
    const juce::String head = "<KESTRALUM version=\"1\" preset=\"" + name + "\" note=\"";
    const juce::String tail = "\"><PARAM id=\"pitchShift\" value=\"7\"/></KESTRALUM>";
    const auto text = head + juce::String::repeatedString ("a&#10;", (bytes - head.length() - tail.length()) / 6);
    return text + juce::String::repeatedString (" ", bytes - text.length() - tail.length()) + tail;
}

juce::String entityBomb()
{
    juce::String dtd = "<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        dtd << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    return "<?xml version=\"1.0\"?><!DOCTYPE KESTRALUM [" + dtd + "]><KESTRALUM preset=\"&l9;\"/>";
}

juce::String externalEntity()
{
    return "<?xml version=\"1.0\"?><!doctype KESTRALUM [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
           "<KESTRALUM preset=\"&e;\"/>";
}

// An unknown entity makes the framework's parser jump to the next ';' wherever it is, which
// would carry it out of a quoted value into "tags" that a simpler check took for text.
juce::String quoteHopping (int depth)
{
    return "<KESTRALUM preset=\"Hop\"><a x=\"&q\">;</a><b y=\">" + juce::String::repeatedString ("<c>", depth)
           + "\"/></KESTRALUM>";
}

juce::String binaryJunk()
{
    std::mt19937 random (99);
    juce::MemoryBlock bytes (4096);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) random();
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

// The framework's state wrapping, for any text.
juce::MemoryBlock wrapState (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::File presetFolder() { return PresetManager::getUserPresetFolder(); }

juce::String userPresetNames (KestralumAudioProcessor& p)
{
    juce::StringArray names;
    auto& manager = *p.presetManager;
    for (int i = manager.numFactoryPresets; i < (int) manager.presets.size(); ++i)
        names.add (manager.presets[(size_t) i].name);
    names.sort (true);
    return names.joinIntoString (", ");
}

float valueOf (KestralumAudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// How one crafted file gets into the folder.
enum class Kind
{
    text,
    fifo,
    linkToDevZero,
    linkToGoodPreset,
    danglingLink
};

struct CraftedFile
{
    const char* what;
    Kind kind;
    juce::String text;
    bool listed; // a good preset that must appear as "Crafted"
};

std::vector<CraftedFile> craftedFiles()
{
    return {
        { "nesting at the limit", Kind::text, nestedDocument ("Crafted", limit), true },
        { "nesting one above the limit", Kind::text, nestedDocument ("Crafted", limit + 1), false },
        { "120000 nested elements", Kind::text, nestedDocument ("Crafted", 120000), false },
        { "entity bomb", Kind::text, entityBomb(), false },
        { "external entity", Kind::text, externalEntity(), false },
        { "entity hopping out of quotes", Kind::text, quoteHopping (100000), false },
        { "exactly 1 MiB", Kind::text, paddedDocument ("Crafted", mebibyte), true },
        { "1 MiB + 1 byte", Kind::text, paddedDocument ("Crafted", mebibyte + 1), false },
        { "a preset file's bound", Kind::text, paddedDocument ("Crafted", (int) PresetFileReader::maxFileBytes), true },
        { "a preset file's bound + 1 byte", Kind::text, paddedDocument ("Crafted", (int) PresetFileReader::maxFileBytes + 1), true },
        { "an attribute alternating text and references", Kind::text, alternatingReferences ("Crafted", mebibyte - 64), false },
        { "a few references in a long attribute", Kind::text, alternatingReferences ("Crafted", 4000), true },
        { "empty", Kind::text, {}, false },
        { "binary junk", Kind::text, binaryJunk(), false },
        { "FIFO", Kind::fifo, {}, false },
        { "link to /dev/zero", Kind::linkToDevZero, {}, false },
        { "link to a regular preset", Kind::linkToGoodPreset, {}, true },
        { "dangling link", Kind::danglingLink, {}, false },
    };
}

bool placeCraftedFile (const CraftedFile& crafted, const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    switch (crafted.kind)
    {
        case Kind::text: return file.replaceWithText (crafted.text, false, false, nullptr);
        case Kind::fifo: return ::mkfifo (path.c_str(), 0600) == 0;
        case Kind::linkToDevZero: return ::symlink ("/dev/zero", path.c_str()) == 0;
        case Kind::danglingLink: return ::symlink ("/nonexistent/kestralum.klpreset", path.c_str()) == 0;
        case Kind::linkToGoodPreset:
        {
            const auto target = presetFolder().getSiblingFile ("elsewhere.xml");
            return target.replaceWithText (nestedDocument ("Crafted", 2))
                   && ::symlink (target.getFullPathName().toRawUTF8(), path.c_str()) == 0;
        }
    }
    return false;
}

class HostileDocuments : public ::testing::Test
{
protected:
    void SetUp() override { clearFolder(); }
    void TearDown() override { clearFolder(); }

    static void clearFolder()
    {
        presetFolder().deleteRecursively();
        presetFolder().getSiblingFile ("elsewhere.xml").deleteFile();
    }
};
} // namespace

// Construction beside a crafted file lists what a preset file may hold and nothing else; a read
// that waited on a FIFO or for the end of /dev/zero would never return, and the watchdog ends the
// run. What the folder costs is the preset folder benchmark's to report.
TEST_F (HostileDocuments, CraftedPresetFilesAreSkippedAndGoodOnesStillLoad)
{
    for (const auto& crafted : craftedFiles())
    {
        SCOPED_TRACE (crafted.what);
        clearFolder();
        ASSERT_TRUE (presetFolder().createDirectory());
        ASSERT_TRUE (presetFolder().getChildFile ("plain.klpreset").replaceWithText (nestedDocument ("Plain", 2)));
        ASSERT_TRUE (placeCraftedFile (crafted, presetFolder().getChildFile ("crafted.klpreset")));

        const test::Watchdog watchdog (std::string ("constructing beside a preset file that is ") + crafted.what,
                                       30000 * test::kWatchdogScale);
        const auto processor = std::make_unique<KestralumAudioProcessor>();

        // A good document larger than a preset file can be is a host's state, never a listed preset.
        juce::StringArray expected { "Plain" };
        if (crafted.listed && crafted.text.getNumBytesAsUTF8() <= PresetFileReader::maxFileBytes)
            expected.add ("Crafted");
        expected.sort (true);
        EXPECT_EQ (userPresetNames (*processor), expected.joinIntoString (", "));

        // A rescan reads the folder the same way.
        processor->presetManager->rescanUserPresets();
        EXPECT_EQ (userPresetNames (*processor), expected.joinIntoString (", "));
    }
}

// A crafted state is refused or taken as a preset, and a refused one changes nothing.
TEST_F (HostileDocuments, CraftedStatesAreIgnoredAndLeaveTheCurrentValues)
{
    KestralumAudioProcessor processor;
    auto* pitchShift = processor.parameters.getParameter ("pitchShift");
    for (const auto& crafted : craftedFiles())
    {
        if (crafted.kind != Kind::text)
            continue; // a host hands over bytes, never a file
        SCOPED_TRACE (crafted.what);
        const auto state = wrapState (crafted.text);
        pitchShift->setValueNotifyingHost (pitchShift->convertTo0to1 (-3.0f));
        {
            const test::Watchdog watchdog (std::string ("restoring a state that is ") + crafted.what, 30000 * test::kWatchdogScale);
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }

        // An accepted document sets 7 semitones; a refused one changes nothing.
        EXPECT_FLOAT_EQ (valueOf (processor, "pitchShift"), crafted.listed ? 7.0f : -3.0f);
        if (crafted.listed)
        {
            EXPECT_EQ (processor.presetManager->getCurrentPresetName(), "Crafted");
        }
    }
}

// What the reader lets through must be what it claims: the framework's parse of any accepted
// text never nests deeper than the limit.
TEST (GuardedXmlReader, RefusesWhatItCannotReadTheParsersWay)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { "saved state",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->\r\n<KESTRALUM version=\"1\" "
          "preset=\"A &amp; B &#233; &#xE9;\"\r\n           index=\"0\"><PARAM id='x' value=\"1\"/></KESTRALUM>",
          true },
        { "text, CDATA and comments inside", "<K>t<![CDATA[<a><a><a>]]><!--<b>--> &lt;</K>trailing", true },
        { "instruction inside the root", "<K><?p?>x</K>", false }, // the parser would never return
        { "self-closed root", "<KESTRALUM/>", true },
        { "end tag with junk", "<K><a></a x=\"<\"></K>", true },
        { "doctype inside a comment", "<K><!-- <!DOCTYPE --></K>", false },
        { "entity declaration alone", "<K a=\"<!ENTITY\"/>", false },
        { "unknown entity without ';'", "<K a=\"&q\"/>", false },
        { "overlong decimal reference", "<K>&#1234567890123;</K>", false },
        { "unquoted attribute", "<K a=b/>", false },
        { "gap after '<'", "<K>< a/></K>", false },
        { "comment inside a tag", "<K <!-- x --> a=\"1\"/>", false },
        { "unterminated comment", "<K><!-- </K>", false },
        { "unterminated quote", "<K a=\"1/>", false },
        { "text before the root", "x<K/>", false },
        { "CDATA before the root", "<![CDATA[x]]><K/>", false },
        { "stray end tag first", "</K>", false },
        { "no root", "  <!-- only -->", false },
        { "unclosed root", "<K><a>", false },
        { "UTF-8 in a value", juce::String::fromUTF8 ("<K a=\"Caf\xc3\xa9\"/>"), true },
        // Decoded with its length, as text read from a file or a saved state is.
        { "broken UTF-8 hiding a quote", fromBytes ("<K a=\"x\xe0\" b=\"><a><a>\"/>"), false },
        // The parser decodes an overlong form to the character it spells: here the '<' of
        // elements nested past the limit, which a walk over the bytes takes for text.
        { "overlong forms spelling brackets",
          "<K>" + juce::String::repeatedString (fromBytes ("\xe0\x80\xbc" "a>"), limit + 4)
              + juce::String::repeatedString ("</a>", limit + 4) + "</K>",
          false },
        { "self-closed element one level too deep",
          "<K>" + juce::String::repeatedString ("<a>", limit - 1) + "<b/>"
              + juce::String::repeatedString ("</a>", limit - 1) + "</K>",
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (GuardedXmlReader::isPlainDocument (c.text), c.accepted);
        if (c.accepted)
            EXPECT_NE (GuardedXmlReader::parse (c.text), nullptr);
        else
            EXPECT_EQ (GuardedXmlReader::parse (c.text), nullptr);
    }
}

// Each reference in an attribute value makes the framework's parser copy the value so far: the
// copies are bounded, and in a long value only a few references may follow.
TEST (GuardedXmlReader, BoundsTheCopyingOfAttributeValues)
{
    const auto valueWith = [] (int leading, int references) {
        return "<K a=\"" + juce::String::repeatedString ("x", leading) + juce::String::repeatedString ("&amp;", references) + "\"/>";
    };
    EXPECT_TRUE (GuardedXmlReader::isPlainDocument (valueWith (100, 1000)));
    EXPECT_FALSE (GuardedXmlReader::isPlainDocument (valueWith (100, 3000)));

    constexpr std::uint64_t largeBudget = std::uint64_t { 1 } << 30;
    EXPECT_TRUE (GuardedXmlReader::isPlainDocument (valueWith (70000, 64), largeBudget));
    EXPECT_FALSE (GuardedXmlReader::isPlainDocument (valueWith (70000, 65), largeBudget));

    const auto parsed = GuardedXmlReader::parse (valueWith (100, 1000));
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("a").length(), 1100);
}

namespace
{
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

// One random edit of the kinds an attacker or a damaged disk makes.
void mutate (std::string& text, std::mt19937& random)
{
    const auto at = [&] { return text.empty() ? (size_t) 0 : (size_t) (random() % (text.size() + 1)); };
    static const char* const fragments[] = {
        "<", ">", "/>", "</", "\"", "'", "&", ";", "&amp;", "&q", "&#", "&#x41;", "&l1;", "<!--", "-->",
        "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE K [<!ENTITY l0 \"lol\"><!ENTITY l1 \"&l0;&l0;\">]>",
        "<!ENTITY x \"y\">", "=", " ", "\r\n", "<a>", "</a>", "<a x=\"",
    };
    switch (random() % 8)
    {
        case 0: // deep nesting around the limit, or far beyond it
        {
            const int depth = random() % 4 == 0 ? 5000 : (int) (random() % (limit + 4));
            const auto open = at();
            text.insert (open, juce::String::repeatedString ("<d>", depth).toStdString());
            if (random() % 2 == 0)
                text.insert (std::min (text.size(), open + (size_t) depth * 3 + (size_t) (random() % 64)),
                             juce::String::repeatedString ("</d>", depth).toStdString());
            break;
        }
        case 1: text.insert (at(), fragments[random() % std::size (fragments)]); break;
        case 2: if (! text.empty()) text[random() % text.size()] = (char) random(); break;
        case 3: if (! text.empty()) text.erase (random() % text.size(), random() % 32); break;
        case 4: // a piece of the document repeated elsewhere
            if (! text.empty())
            {
                const auto from = random() % text.size();
                text.insert (at(), text.substr (from, random() % 200));
            }
            break;
        case 5: text.resize (at()); break;
        case 6: text.insert (at(), std::string (1, "<>&;\"'/!?[]-="[random() % 13])); break;
        default: if (! text.empty()) text[random() % text.size()] ^= (char) (1 << (random() % 8)); break;
    }
}

void expectSaneValues (KestralumAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << parameter->getName (64);
    }
    EXPECT_LE (p.presetManager->getCurrentPresetName().length(), 64);
}
} // namespace

// Fixed seeds, a bounded number of documents: states through the host's call and the same texts
// as preset files through a rescan. Nothing may crash or hang; every value stays legal; whatever
// is accepted parses no deeper than the limit.
TEST_F (HostileDocuments, MutatedStatesAndPresetFilesNeverGetThrough)
{
    KestralumAudioProcessor processor;
    processor.parameters.getParameter ("pitchShift")->setValueNotifyingHost (0.7f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const std::string state (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);

    auto presetXml = processor.presetManager->createStateXml();
    presetXml->removeAttribute ("index");
    presetXml->removeAttribute ("dirty");
    const std::string preset = presetXml->toString().toStdString(); // as a preset file holds it

    ASSERT_TRUE (presetFolder().createDirectory());
    const auto file = presetFolder().getChildFile ("fuzz.klpreset");
    int accepted = 0;

    for (std::uint32_t seed = 1; seed <= 300; ++seed)
    {
        std::mt19937 random (seed);
        auto text = seed % 2 == 0 ? state : preset;
        const int edits = 1 + (int) (random() % 6);
        for (int e = 0; e < edits; ++e)
            mutate (text, random);
        SCOPED_TRACE ("seed " + std::to_string (seed));

        const auto parsed = GuardedXmlReader::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
        if (parsed != nullptr)
        {
            ++accepted;
            ASSERT_LE (depthOf (*parsed), limit);
        }

        juce::MemoryOutputStream wrapped;
        wrapped.writeInt (0x21324356);
        wrapped.writeInt ((int) text.size());
        wrapped.write (text.data(), text.size());
        wrapped.writeByte (0);
        processor.setStateInformation (wrapped.getData(), (int) wrapped.getDataSize());
        expectSaneValues (processor);

        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        Preset read;
        if (PresetManager::readPresetFile (file, read))
        {
            EXPECT_LE (read.name.length(), 64);
            for (const auto& value : read.values)
                EXPECT_TRUE (std::isfinite (value.value));
        }
        if (seed % 50 == 0)
        {
            processor.presetManager->rescanUserPresets();
            EXPECT_LE ((int) processor.presetManager->presets.size(), processor.presetManager->numFactoryPresets + 1);
        }
    }
    // The edits are small enough that some documents still read: the fuzz reaches the parser.
    EXPECT_GT (accepted, 10);

    // Many more documents through the reader alone, with heavier damage.
    for (std::uint32_t seed = 1000; seed < 6000; ++seed)
    {
        std::mt19937 random (seed);
        auto text = seed % 2 == 0 ? state : preset;
        const int edits = 1 + (int) (random() % 12);
        for (int e = 0; e < edits; ++e)
            mutate (text, random);
        if (const auto parsed = GuardedXmlReader::parse (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            ASSERT_LE (depthOf (*parsed), limit) << "seed " << seed;
        }
    }
}

// Thirty presets that each cost the framework's parser seconds, beside a good one: construction
// returns and lists the good one alone. What it costs is the preset folder benchmark's to report.
TEST_F (HostileDocuments, ThirtyCostlyPresetsBesideAGoodOneAreLeftOut)
{
    clearFolder();
    ASSERT_TRUE (presetFolder().createDirectory());
    ASSERT_TRUE (presetFolder().getChildFile ("plain.klpreset").replaceWithText (nestedDocument ("Plain", 2)));
    const auto costly = alternatingReferences ("Crafted", mebibyte - 1024);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (presetFolder().getChildFile ("other " + juce::String (i) + ".klpreset").replaceWithText (costly));

    const test::Watchdog watchdog ("constructing beside thirty costly presets", 30000 * test::kWatchdogScale);
    const auto processor = std::make_unique<KestralumAudioProcessor>();
    EXPECT_EQ (userPresetNames (*processor), "Plain");
}

namespace
{
// A state document as a host hands it over, with the given root attributes and PARAM children.
juce::MemoryBlock stateWith (const juce::String& rootAttributes, const juce::String& params)
{
    return wrapState ("<KESTRALUM version=\"1\" " + rootAttributes + ">" + params + "</KESTRALUM>");
}

juce::String param (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}
} // namespace

// Names reach the editor, menus and the host's program list: control characters never do, and a
// user preset whose name holds nothing to show is listed under its file name.
TEST_F (HostileDocuments, ControlCharactersNeverReachPresetNames)
{
    struct Case
    {
        const char* what;
        juce::String stored; // as the document spells it
        juce::String name;   // as the state restores it
        juce::String listed; // as the list shows a user preset file "stored name.klpreset"
    };
    const juce::String e = juce::String::fromUTF8 ("\xc3\xa9");
    const Case cases[] = {
        { "line break", "Lead&#10;Pad", "LeadPad", "LeadPad" },
        { "escape sequence", "&#27;[31mRed", "[31mRed", "[31mRed" },
        { "tab and carriage return", "Tab&#9;Name&#13;", "TabName", "TabName" },
        { "delete and a C1 control", "Del&#127;C1&#133;x", "DelC1x", "DelC1x" },
        { "ordinary characters", "Caf&#233; &amp; R&amp;B", "Caf" + e + " & R&B", "Caf" + e + " & R&B" },
        { "controls only", "&#7;&#8;", "", "stored name" },
        { "empty", "", "", "stored name" },
        { "blank", "   ", "   ", "stored name" },
    };

    KestralumAudioProcessor processor;
    ASSERT_TRUE (presetFolder().createDirectory());
    const auto file = presetFolder().getChildFile ("stored name.klpreset");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = stateWith ("preset=\"" + c.stored + "\" index=\"-1\" dirty=\"0\"", {});
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.presetManager->getCurrentPresetName(), c.name);

        ASSERT_TRUE (file.replaceWithText ("<KESTRALUM version=\"1\" preset=\"" + c.stored + "\"/>"));
        processor.presetManager->rescanUserPresets();
        EXPECT_EQ (userPresetNames (processor), c.listed);
        EXPECT_EQ (processor.getProgramName (processor.getNumPrograms() - 1), c.listed);
    }

    // Saving cleans the name too, so what is shown is what the file holds.
    ASSERT_TRUE (processor.presetManager->saveUserPreset ("Verse\nTwo\x1b"));
    EXPECT_EQ (processor.presetManager->getCurrentPresetName(), "VerseTwo");
    Preset saved;
    ASSERT_TRUE (PresetManager::readPresetFile (presetFolder().getChildFile ("VerseTwo.klpreset"), saved));
    EXPECT_EQ (saved.name, "VerseTwo");
    EXPECT_FALSE (processor.presetManager->saveUserPreset ("\n\x1b\t"));
}

// One rule for every stored value, whether it comes from a host's state or a preset file: only a
// number counts, the first entry of an ID counts, and anything else leaves the default.
TEST_F (HostileDocuments, StoredValuesFollowOneRuleForEveryParameter)
{
    struct Case
    {
        const char* what;
        juce::String params;
        float tolCents; // default 30, range 0 to 200
        float bypass;
    };
    const Case cases[] = {
        { "numbers", param ("tolCents", "45") + param ("bypass", "1"), 45.0f, 1.0f },
        { "numbers with blanks and exponents", param ("tolCents", " 4.5e1 ") + param ("bypass", "1.0"), 45.0f, 1.0f },
        { "empty value", param ("tolCents", "") + param ("bypass", ""), 30.0f, 0.0f },
        { "letters", param ("tolCents", "abc"), 30.0f, 0.0f },
        { "hexadecimal", param ("tolCents", "0x7fffffff"), 30.0f, 0.0f },
        { "number then junk", param ("tolCents", "12abc"), 30.0f, 0.0f },
        { "not a number", param ("tolCents", "nan") + param ("bypass", "nan"), 30.0f, 0.0f },
        { "infinite", param ("tolCents", "inf"), 30.0f, 0.0f },
        { "missing value", "<PARAM id=\"tolCents\"/>", 30.0f, 0.0f },
        { "out of range", param ("tolCents", "1e9"), 200.0f, 0.0f },
        { "duplicates: the first counts",
          param ("tolCents", "40") + param ("tolCents", "50") + param ("bypass", "1") + param ("bypass", "0"), 40.0f, 1.0f },
        { "duplicates: the first counts for bypass off too", param ("bypass", "0") + param ("bypass", "1"), 30.0f, 0.0f },
        { "an unreadable entry does not count as the first",
          param ("tolCents", "abc") + param ("tolCents", "60"), 60.0f, 0.0f },
    };

    KestralumAudioProcessor processor;
    ASSERT_TRUE (presetFolder().createDirectory());
    const auto file = presetFolder().getChildFile ("values.klpreset");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = stateWith ("preset=\"Values\" index=\"-1\" dirty=\"0\"", c.params);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (valueOf (processor, "tolCents"), c.tolCents);
        EXPECT_FLOAT_EQ (valueOf (processor, "bypass"), c.bypass);

        // A preset file reads its values the same way (bypass is never loaded from a preset).
        ASSERT_TRUE (file.replaceWithText ("<KESTRALUM version=\"1\" preset=\"Values\">" + c.params + "</KESTRALUM>"));
        processor.presetManager->rescanUserPresets();
        ASSERT_TRUE (processor.presetManager->loadPreset (processor.presetManager->numFactoryPresets));
        EXPECT_FLOAT_EQ (valueOf (processor, "tolCents"), c.tolCents);
    }
}

// The modified flag loads as the state stored it, also once the messages that follow a restore
// (the host being told the new values) have gone round.
TEST_F (HostileDocuments, ModifiedFlagLoadsAsStored)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        KestralumAudioProcessor processor (false);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        for (int preset = 0; preset < processor.presetManager->numFactoryPresets; preset += 7)
        {
            for (const bool dirty : { false, true })
            {
                SCOPED_TRACE (juce::String (type) + " preset " + juce::String (preset) + (dirty ? " dirty" : " clean"));
                processor.presetManager->loadPreset (preset);
                auto xml = processor.presetManager->createStateXml();
                xml->setAttribute ("dirty", dirty ? "1" : "0");
                processor.presetManager->loadPreset ((preset + 50) % processor.presetManager->numFactoryPresets);

                juce::MemoryBlock state;
                juce::AudioProcessor::copyXmlToBinary (*xml, state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (processor.presetManager->dirty.load(), dirty);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
                EXPECT_EQ (processor.presetManager->dirty.load(), dirty);
            }
        }
    }
}

namespace
{
// Two state documents alike in every attribute and PARAM; a value may differ only by the float
// rounding of a skewed range's mapping to and from 0..1.
juce::String differenceBetween (const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getNumAttributes() != b.getNumAttributes() || a.getNumChildElements() != b.getNumChildElements())
        return "shape";
    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName (i) != b.getAttributeName (i) || a.getAttributeValue (i) != b.getAttributeValue (i))
            return a.getAttributeName (i);
    for (int i = 0; i < a.getNumChildElements(); ++i)
    {
        const auto* x = a.getChildElement (i);
        const auto* y = b.getChildElement (i);
        const double u = x->getDoubleAttribute ("value"), v = y->getDoubleAttribute ("value");
        if (x->getStringAttribute ("id") != y->getStringAttribute ("id") || std::abs (u - v) > 2.0e-6 * std::max (1.0, std::abs (u)))
            return x->getStringAttribute ("id") + " " + x->getStringAttribute ("value") + " / " + y->getStringAttribute ("value");
    }
    return {};
}
} // namespace

// Good documents are untouched by all of the above: every factory preset comes back from its
// state document, through a new instance, and a user preset's file reads back and saves again
// byte for byte.
TEST_F (HostileDocuments, GoodStatesAndPresetsRoundTripExactly)
{
    KestralumAudioProcessor source;
    KestralumAudioProcessor target;
    auto& manager = *source.presetManager;

    const auto roundTrip = [&target] (const juce::XmlElement& xml) {
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        target.setStateInformation (state.getData(), (int) state.getSize());
        return target.presetManager->createStateXml();
    };

    for (int i = 0; i < manager.numFactoryPresets; ++i)
    {
        ASSERT_TRUE (manager.loadPreset (i));
        const auto xml = manager.createStateXml();
        EXPECT_EQ (differenceBetween (*roundTrip (*xml), *xml), juce::String()) << manager.presets[(size_t) i].name;
    }

    ASSERT_TRUE (manager.loadPreset (40));
    source.parameters.getParameter ("pitchShift")->setValueNotifyingHost (0.6f);
    ASSERT_TRUE (manager.saveUserPreset (juce::String::fromUTF8 ("M\xc3\xado & \"Lead\" <2>")));
    const int saved = manager.currentIndex.load();
    ASSERT_GE (saved, manager.numFactoryPresets);
    const auto written = manager.createStateXml();

    // Read back from its file by another instance, loaded there and saved again: the same text.
    target.presetManager->rescanUserPresets();
    ASSERT_TRUE (target.presetManager->loadPreset (saved));
    EXPECT_EQ (target.presetManager->createStateXml()->toString(), written->toString());
    EXPECT_EQ (roundTrip (*written)->toString(), written->toString());
    const auto file = manager.presets[(size_t) saved].file;
    const auto text = file.loadFileAsString();
    ASSERT_TRUE (target.presetManager->saveUserPreset (target.presetManager->getCurrentPresetName()));
    EXPECT_EQ (file.loadFileAsString(), text);
}

} // namespace kestralum
