/*
 * Builds settings files a reader must survive. Damaged ones are either bytes or a FIFO, a symbolic
 * link or a folder put where the file belongs; salvageable ones keep good keys beside a damaged or
 * oversized part. A test puts a DamagedSettingsFile at the settings path with placeAt, lets the
 * reader run, and calls release so a reader blocked opening a FIFO can go on. propertiesWith
 * builds a one-value document for single cases.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestralum::test
{

// Settings files as a crashed writer, a broken sync or a stranger can leave them.
struct DamagedSettingsFile
{
    // Decides how placeAt creates the entry; only text uses bytes.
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
        // The parent is created first so every kind can be placed in a fresh folder; its result is
        // unchecked, and a failure shows in the step below.
        file.getParentDirectory().createDirectory();
        const auto path = file.getFullPathName();
        switch (kind)
        {
            case Kind::text: return file.replaceWithData (bytes.getData(), bytes.getSize());
            // mkfifo and symlink fail when something already has the path, so that place must be
            // empty beforehand.
            case Kind::fifo: return ::mkfifo (path.toRawUTF8(), 0600) == 0;
            case Kind::linkToDevZero: return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
            case Kind::directory: return file.createDirectory().wasOk();
        }
        // Reached only for a value outside the enumerators.
        return false;
    }

    // A writer that comes and goes at once ends a reader's wait on a FIFO.
    void release (const juce::File& file) const
    {
        // With no reader open, the non-blocking open returns -1 and closing -1 simply fails, so
        // release may be called for any kind at any time.
        if (kind == Kind::fifo)
            ::close (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
    }
};

// Copies the text's UTF-8 bytes without the terminating NUL.
inline juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// A properties document with one value, already escaped as the file holds it.
inline juce::String propertiesWith (const juce::String& name, const juce::String& escapedValue)
{
    // The skin entry puts a good value beside the one under test; name and value are pasted in
    // unchanged, so quotes or ampersands in them must already be escaped.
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

    // 100,000 nested levels in 200,000 tags, aimed at a parser that recurses once per level.
    text ("100,000 nested elements", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000)
                                         + juce::String::repeatedString ("</a>", 100000) + "</PROPERTIES>");
    files.push_back ({ "FIFO", Kind::fifo, {} });

    // Each entity holds ten of the one before it, so d expands to 10,000 characters and the value
    // to 100,000.
    text ("entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                         "<PROPERTIES><VALUE name=\"language\" val=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></PROPERTIES>");
    // Well-formed, but its root element is OTHER rather than PROPERTIES.
    text ("another root", "<OTHER><VALUE name=\"skin\" val=\"2\"/></OTHER>");

    // The framework's binary form, claiming two thousand million values.
    juce::MemoryOutputStream binary;
    // makeInt puts 'P' in the lowest byte and writeInt writes little-endian, so the file starts
    // with the bytes P R O P; 0x7fffffff, the largest int, follows as the count.
    binary.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
    binary.writeInt (0x7fffffff);
    files.push_back ({ "binary form claiming 2^31 values", Kind::text, binary.getMemoryBlock() });

    juce::MemoryOutputStream keys;
    keys << "<PROPERTIES>";
    // 35,000 distinct keys, k0 to k34999, each with an empty value.
    for (int i = 0; i < 35000; ++i)
        keys << "<VALUE name=\"k" << i << "\" val=\"\"/>";
    keys << "</PROPERTIES>";
    text ("35,000 keys", keys.toString());

    files.push_back ({ "link to /dev/zero", Kind::linkToDevZero, {} });
    files.push_back ({ "a folder in its place", Kind::directory, {} });
    return files;
}

// Settings files that hold good keys beside something damaged or over a limit.
struct SalvageableSettingsFile
{
    const char* what;
    juce::MemoryBlock bytes;
    bool keptAside; // whether anything in it could not be read exactly
};

// Each holds "skin" 2 and "language" es, then the part named.
inline std::vector<SalvageableSettingsFile> salvageableSettingsFiles()
{
    std::vector<SalvageableSettingsFile> files;
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"skin\" val=\"2\"/>\n"
                              "  <VALUE name=\"language\" val=\"es\"/>\n";
    const auto add = [&] (const char* what, const juce::MemoryBlock& middle, bool keptAside, const char* tail = "</PROPERTIES>\n") {
        juce::MemoryBlock bytes = bytesOf (head);
        bytes.append (middle.getData(), middle.getSize());
        bytes.append (tail, std::strlen (tail));
        files.push_back ({ what, bytes, keptAside });
    };
    const auto raw = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };

    // \xe9 is a lone byte that is not valid UTF-8, so this value cannot be read exactly.
    add ("a Latin-1 byte in a favourite", raw ("  <VALUE name=\"favouriteNames\" val=\"caf\xe9|Lead\"/>\n"), true);

    juce::MemoryOutputStream keys;
    for (int i = 0; i < 255; ++i)
        keys << "  <VALUE name=\"other" << i << "\" val=\"" << i << "\"/>\n";
    // The 255 keys plus skin and language make the 257 in the name.
    add ("257 keys", keys.getMemoryBlock(), true);

    // 1100 KiB of x inside a comment, 76 KiB past 1 MiB; no value is lost, so keptAside is false.
    add ("a comment past 1 MiB", bytesOf ("<!-- " + juce::String::repeatedString ("x", 1100 * 1024) + " -->\n"), false);
    add ("<!DOCTYPE inside a comment", raw ("<!-- <!DOCTYPE x [<!ENTITY a \"b\">]> -->\n"), false);
    add ("a NUL inside a value", raw ("  <VALUE name=\"moduleLayout\" val=\"tune:1&#0;\"/>\n"), true);
    // Unescaped, the value reads as markup with a processing instruction, yet the file itself is
    // whole, so keptAside is false.
    add ("a value whose document never ends for the framework's parser",
         raw ("  <VALUE name=\"other\" val=\"&lt;K&gt;&lt;?p?&gt;x&lt;/K&gt;\"/>\n"), false);

    juce::MemoryOutputStream names;
    for (int i = 0; i < 100000; ++i)
        names << "Preset " << i << "&#10;";
    add ("100,000 favourites of an earlier version (1.7 MB)",
         bytesOf ("  <VALUE name=\"favourites\" val=\"" + names.toString() + "\"/>\n"), true);
    add ("favourites alternating text and references under 1 MiB",
         bytesOf ("  <VALUE name=\"favourites\" val=\"" + juce::String::repeatedString ("f&#10;", 170000) + "\"/>\n"), true);
    // The empty tail drops the closing tag too, so the file ends inside an attribute value.
    add ("cut short", raw ("  <VALUE name=\"moduleLayout\" val=\"tune:1,lay"), true, "");
    return files;
}

} // namespace kestralum::test
