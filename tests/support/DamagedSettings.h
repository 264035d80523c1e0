#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestralum::test
{

// Settings files as a crashed writer, a broken sync or a stranger can leave them.
struct DamagedSettingsFile
{
    enum class Kind
    {
        text,
        fifo,
        linkToDevZero,
        directory
    };

    const char* what;
    Kind kind;
    juce::MemoryBlock bytes;

    // Puts it in the place of `file`; false when that failed.
    bool placeAt (const juce::File& file) const
    {
        file.getParentDirectory().createDirectory();
        const auto path = file.getFullPathName();
        switch (kind)
        {
            case Kind::text: return file.replaceWithData (bytes.getData(), bytes.getSize());
            case Kind::fifo: return ::mkfifo (path.toRawUTF8(), 0600) == 0;
            case Kind::linkToDevZero: return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
            case Kind::directory: return file.createDirectory().wasOk();
        }
        return false;
    }

    // A writer that comes and goes at once ends a reader's wait on a FIFO.
    void release (const juce::File& file) const
    {
        if (kind == Kind::fifo)
            ::close (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
    }
};

inline juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// A properties document with one value, already escaped as the file holds it.
inline juce::String propertiesWith (const juce::String& name, const juce::String& escapedValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\"2\"/>\n  <VALUE name=\""
           + name + "\" val=\"" + escapedValue + "\"/>\n</PROPERTIES>\n";
}

inline std::vector<DamagedSettingsFile> damagedSettingsFiles()
{
    using Kind = DamagedSettingsFile::Kind;
    std::vector<DamagedSettingsFile> files;
    const auto text = [&files] (const char* what, const juce::String& content) {
        files.push_back ({ what, Kind::text, bytesOf (content) });
    };

    text ("100,000 nested elements", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000)
                                         + juce::String::repeatedString ("</a>", 100000) + "</PROPERTIES>");
    files.push_back ({ "FIFO", Kind::fifo, {} });

    juce::MemoryOutputStream names;
    for (int i = 0; i < 100000; ++i)
        names << "Preset " << i << "&#10;";
    text ("100,000 favourites of an earlier version (1.7 MB)", propertiesWith ("favourites", names.toString()));
    text ("favourites alternating text and references under 1 MiB",
          propertiesWith ("favourites", juce::String::repeatedString ("f&#10;", 170000)));
    text ("entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                         "<PROPERTIES><VALUE name=\"language\" val=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></PROPERTIES>");
    text ("a value whose document never ends for the parser",
          propertiesWith ("other", "&lt;K&gt;&lt;?p?&gt;x&lt;/K&gt;"));
    text ("another root", "<OTHER><VALUE name=\"skin\" val=\"2\"/></OTHER>");
    text ("cut short", propertiesWith ("skin", "2").dropLastCharacters (20));

    // The framework's binary form, claiming two thousand million values.
    juce::MemoryOutputStream binary;
    binary.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
    binary.writeInt (0x7fffffff);
    files.push_back ({ "binary form claiming 2^31 values", Kind::text, binary.getMemoryBlock() });

    juce::MemoryOutputStream keys;
    keys << "<PROPERTIES>";
    for (int i = 0; i < 35000; ++i)
        keys << "<VALUE name=\"k" << i << "\" val=\"\"/>";
    keys << "</PROPERTIES>";
    text ("35,000 keys", keys.toString());

    files.push_back ({ "link to /dev/zero", Kind::linkToDevZero, {} });
    files.push_back ({ "a folder in its place", Kind::directory, {} });
    return files;
}

} // namespace kestralum::test
