// The preset file reader against the framework's parser, the slow and obvious reference: on
// every document the guard lets through they must read the same name and rows, byte for byte.
#include "engine/KestralumAudioProcessor.h"
#include "presets/GuardedXmlReader.h"
#include "presets/PresetFileReader.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

namespace kestralum
{
namespace
{
bool readThroughFrameworkParser (const juce::String& text, PresetFileReader::Document& document)
{
    document = {};
    const auto root = GuardedXmlReader::parse (text);
    if (root == nullptr)
        return false;
    document.tag = root->getTagName();
    document.hasName = root->hasAttribute ("preset");
    document.name = root->getStringAttribute ("preset");
    for (auto* child : root->getChildWithTagNameIterator ("PARAM"))
    {
        document.rows.push_back ({ child->getStringAttribute ("id"), child->hasAttribute ("value"),
                                   child->getStringAttribute ("value") });
    }
    return true;
}

// Byte for byte, so that two texts the framework would call equal still differ here.
bool same (const juce::String& a, const juce::String& b) { return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0; }

::testing::AssertionResult readsAsTheFrameworkReads (const juce::String& text)
{
    PresetFileReader::Document fast, reference;
    const bool fastRead = PresetFileReader::parse (text, fast);
    const bool referenceRead = readThroughFrameworkParser (text, reference);
    if (fastRead != referenceRead)
        return ::testing::AssertionFailure() << (fastRead ? "read, the parser refuses: " : "refused, the parser reads: ") << text;
    if (! same (fast.tag, reference.tag) || fast.hasName != reference.hasName || ! same (fast.name, reference.name))
        return ::testing::AssertionFailure() << "root differs (" << fast.tag << " " << fast.name << "): " << text;
    if (fast.rows.size() != reference.rows.size())
        return ::testing::AssertionFailure() << fast.rows.size() << " rows, the parser " << reference.rows.size() << ": " << text;
    for (size_t i = 0; i < fast.rows.size(); ++i)
        if (! same (fast.rows[i].id, reference.rows[i].id) || fast.rows[i].hasValue != reference.rows[i].hasValue
            || ! same (fast.rows[i].value, reference.rows[i].value))
            return ::testing::AssertionFailure() << "row " << i << " differs: " << text;
    return ::testing::AssertionSuccess();
}

juce::String savedPreset()
{
    KestralumAudioProcessor processor;
    auto xml = processor.presetManager->createStateXml();
    xml->setAttribute ("preset", "Saved & \"quoted\" <name>");
    xml->removeAttribute ("index");
    xml->removeAttribute ("dirty");
    return xml->toString();
}
} // namespace

TEST (PresetFileReader, ReadsWhatTheFrameworkParserReads)
{
    const char* documents[] = {
        "<KESTRALUM version=\"1\" preset=\"Plain\"><PARAM id=\"formant\" value=\"2.5\"/></KESTRALUM>",
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved --><kestralum preset='Single'\r\n"
        "  version = \"1\"><param id = 'a' value='1'/><Param id=\"b\"></Param></kestralum>",
        "<KESTRALUM preset=\"&amp;&AMP;&Quot;&apos;&lt;&gT;&#233;&#xE9;&#X1F3A4;&#0;&#x0;&#65;&#x110000;&#4294967297;\"/>",
        "<KESTRALUM preset=\"&foo;&ampx;&amp_;&lt_;&a:b-c.d;\"><PARAM id=\"&#999999999999;\" value=\"&#x7FFFFFFF;\"/></KESTRALUM>",
        "<KESTRALUM preset=\"first\" preset=\"second\"><PARAM id=\"x\" id=\"y\" value=\"1\" value=\"2\"/></KESTRALUM>",
        "<KESTRALUM><PARAM value=\"1\"/><PARAM id=\"\" value=\"2\"/><PARAM id=\"z\"/><PARAM id=\"w\" value=\"\"/></KESTRALUM>",
        "<KESTRALUM>text &amp; more<!-- <PARAM id=\"c\" value=\"1\"/> --><![CDATA[<PARAM id=\"d\" value=\"1\"/>]]>"
        "<PARAM id=\"e\" value=\"1\"><PARAM id=\"nested\" value=\"1\"/>inner</PARAM><other><PARAM id=\"f\" value=\"1\"/></other>"
        "<PARAM id=\"g\" value=\"a>b<c\"/></KESTRALUM>trailing <junk",
        "<KESTRALUM preset=\"\"/>",
        "<OTHER preset=\"x\"><PARAM id=\"a\" value=\"1\"/></OTHER>",
        "<KESTRALUM preset=\"tab\tline\nreturn\r\"><PARAM\tid=\"a\"\nvalue=\"1\"\r/></KESTRALUM>",
        "<KESTRALUM preset=\"\xc3\xa9\xf0\x9f\x8e\xa4\"><PARAM id=\"\xc3\xa9\" value=\"1\"/></KESTRALUM>",
        "<?xml version=\"1.0\"?><?other?><!-- a --><KESTRALUM preset=\"after prolog\"></KESTRALUM>",
        "<KESTRALUM preset=\"unterminated\"><PARAM id=\"a\" value=\"1\"/>",
        "<KESTRALUM preset=\"bad &ref\"/>",
    };
    for (const auto* document : documents)
        EXPECT_TRUE (readsAsTheFrameworkReads (juce::String::fromUTF8 (document)));

    // An overlong form of a quote is a quote to the parser and a plain byte to a walk.
    const char overlongQuotes[] = "<KESTRALUM preset=\"x\xe0\x80\xa2 id=\xe0\x80\xa2y\"/>";
    EXPECT_TRUE (readsAsTheFrameworkReads (juce::String::fromUTF8 (overlongQuotes, (int) sizeof (overlongQuotes) - 1)));

    EXPECT_TRUE (readsAsTheFrameworkReads (savedPreset()));
}

TEST (PresetFileReader, ReadsMutatedPresetsAsTheFrameworkParserReads)
{
    const auto saved = savedPreset().toStdString();
    const std::string pieces[] = { "<", ">", "/>", "</", "\"", "'", "&", ";", "&amp;", "&#", "&#x", "=", " ", "\t", "\r\n",
                                   "<PARAM id=\"formant\" value=\"1\"/>", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>",
                                   "param", "id", "value", "preset", "\xc3\xa9", "\xff", "9", "x" };
    std::mt19937 random (2027);
    int read = 0;
    for (int seed = 0; seed < 4000; ++seed)
    {
        auto text = saved;
        const int edits = 1 + (int) (random() % 2);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = (size_t) random() % text.size();
            const auto& piece = pieces[random() % std::size (pieces)];
            switch (random() % 3)
            {
                case 0: text.insert (at, piece); break;
                case 1: text.replace (at, std::min (piece.size(), text.size() - at), piece); break;
                default: text.erase (at, 1 + random() % 8); break;
            }
        }
        const auto mutated = juce::String::fromUTF8 (text.data(), (int) text.size());
        ASSERT_TRUE (readsAsTheFrameworkReads (mutated)) << "seed " << seed;
        PresetFileReader::Document document;
        read += PresetFileReader::parse (mutated, document) ? 1 : 0;
    }
    // Most mutations keep a readable document, so the comparison covers the decoding.
    std::cout << read << " of 4000 mutated presets read" << std::endl;
    EXPECT_GT (read, 1000);
}

// Every row is read, as a host's state reads them; a file too large to be a preset is not.
TEST (PresetFileReader, ReadsEveryRowOfAFileWithinTheBoundOfBytes)
{
    juce::String text ("<KESTRALUM preset=\"Many\">");
    for (int i = 0; i < 2000; ++i)
        text << "<PARAM id=\"p" << i << "\" value=\"1\"/>";
    text << "</KESTRALUM>";

    PresetFileReader::Document document;
    ASSERT_TRUE (PresetFileReader::parse (text, document));
    ASSERT_EQ ((int) document.rows.size(), 2000);
    EXPECT_EQ (document.rows.back().id, "p1999");
    EXPECT_TRUE (readsAsTheFrameworkReads (text));
    EXPECT_FALSE (PresetFileReader::parse (text.dropLastCharacters (3), document));

    const auto file = juce::File::createTempFile (".klpreset");
    for (const auto& [bytes, read] : { std::pair { PresetFileReader::maxFileBytes, true }, { PresetFileReader::maxFileBytes + 1, false } })
    {
        auto padded = text.replace ("</KESTRALUM>", "");
        padded << juce::String::repeatedString (" ", (int) (bytes - padded.getNumBytesAsUTF8() - 12)) << "</KESTRALUM>";
        ASSERT_EQ (padded.getNumBytesAsUTF8(), bytes);
        ASSERT_TRUE (file.replaceWithData (padded.toRawUTF8(), bytes));
        EXPECT_EQ (PresetFileReader::readFile (file, document), read) << bytes;
    }
    file.deleteFile();
}

} // namespace kestralum
