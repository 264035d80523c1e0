#include "ui/SettingsFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{
namespace
{
bool isPermissionError (int error) noexcept { return error == EACCES || error == EPERM || error == EROFS; }

SettingsFileWriter::Outcome outcomeOf (int error) noexcept
{
    return isPermissionError (error) ? SettingsFileWriter::Outcome::notPermitted : SettingsFileWriter::Outcome::failed;
}

bool isDeniedTo (const juce::File& file, int access) noexcept
{
    return ::access (file.getFullPathName().toRawUTF8(), access) != 0 && isPermissionError (errno);
}
} // namespace

bool SettingsFileWriter::isPermitted (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat existing {};
    if (path.isEmpty() || (::lstat (path.toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode) && isDeniedTo (file, W_OK)))
        return false;

    // The folder the new file is made in, or the nearest one there is when write() would make it.
    auto folder = file.getParentDirectory();
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return ! isDeniedTo (folder, W_OK | X_OK);
}

SettingsFileWriter::Outcome SettingsFileWriter::write (const juce::File& file, const juce::StringPairArray& values,
                                                       SettingsFileStamp* stamp)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return Outcome::failed;

    // A file the user has made read-only stays as it is, though renaming over it would work.
    struct stat existing {};
    if (::lstat (path.toRawUTF8(), &existing) == 0)
    {
        if (S_ISDIR (existing.st_mode))
            return Outcome::failed;
        if (S_ISREG (existing.st_mode) && isDeniedTo (file, W_OK))
            return Outcome::notPermitted;
    }

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return ::access (folder.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0 ? Outcome::notPermitted
                                                                                                  : Outcome::failed;
    }

    juce::XmlElement document ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", values.getAllKeys()[i]);
        value->setAttribute ("val", values.getAllValues()[i]);
    }
    const auto text = document.toString();
    const char* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    static std::atomic<int> serial { 0 };
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + juce::String ((int) ::getpid()) + "-"
                                                + juce::String (++serial) + ".tmp");
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return outcomeOf (errno);

    bool ok = true;
    int error = 0;
    for (std::size_t done = 0; ok && done < size;)
    {
        const auto put = ::write (fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            ok = false;
            error = errno;
            break;
        }
        done += (std::size_t) put;
    }
    const auto writtenStamp = SettingsFileStamp::ofDescriptor (fd);
    if (::close (fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && ::rename (temporary.getFullPathName().toRawUTF8(), path.toRawUTF8()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return outcomeOf (error);
    }

    if (stamp != nullptr)
        *stamp = writtenStamp;
    return Outcome::written;
}

} // namespace kestralum
