#include "ui/SettingsFileGuard.h"

#include "presets/GuardedXmlReader.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace kestralum
{
namespace
{
// Both the framework's reading of a value as XML and its saving, which tries every value as
// XML, run its parser on the text. Only a plain document, or a text too short of tags to nest
// and free of declarations and instructions, is left to it.
bool isHarmlessAsXml (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return true;
    if (GuardedXmlReader::isPlainDocument (value))
        return true;
    return ! value.contains ("<!") && ! value.contains ("<?")
           && value.length() - value.removeCharacters ("<").length() <= GuardedXmlReader::maxDepth;
}
} // namespace

bool SettingsFileGuard::isSafeToRead (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT; // nothing there (a dangling link included): nothing is read

    juce::MemoryBlock bytes;
    if (! S_ISREG (info.st_mode) || ! GuardedXmlReader::readRegularFile (file, GuardedXmlReader::maxDocumentBytes, bytes))
        return false;

    juce::MemoryInputStream stream (bytes, false);
    const auto root = GuardedXmlReader::parse (stream.readEntireStreamAsString(), copyBudget);
    if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
        return false;

    int keys = 0;
    for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
        if (++keys > maxKeys || ! isHarmlessAsXml (value->getStringAttribute ("val")))
            return false;
    return true;
}

bool SettingsFileGuard::setAsideIfDamaged (const juce::File& file, juce::File* keptAs)
{
    if (keptAs != nullptr)
        *keptAs = juce::File();
    if (isSafeToRead (file))
        return true;

    // Renaming never opens the file, so a FIFO or a device goes aside as safely as a document.
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (false);
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return false;
    if (keptAs != nullptr)
        *keptAs = aside;
    return true;
}

} // namespace kestralum
