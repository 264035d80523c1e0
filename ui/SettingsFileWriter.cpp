#include "ui/SettingsFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{
namespace
{
bool isPermissionError (int error) noexcept { return error == EACCES || error == EPERM || error == EROFS; }

SettingsFileWriter::Outcome outcomeOf (int error) noexcept
{
    if (isPermissionError (error))
        return SettingsFileWriter::Outcome::notPermitted;
    if (error == ENOSPC || error == EDQUOT)
        return SettingsFileWriter::Outcome::diskFull;
    return SettingsFileWriter::Outcome::failed;
}

// The file a name finally leads to: a settings file kept in a dotfiles folder is a link, and
// replacing the link itself would leave that copy behind. Relative links are read from their
// own folder; a loop or a chain too long leaves the name as it is.
juce::File followLinks (const juce::File& file)
{
    auto current = file;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        if (::lstat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;
        char target[PATH_MAX];
        const auto length = ::readlink (current.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (length <= 0)
            return current;
        target[length] = 0;
        const auto text = juce::String::fromUTF8 (target, (int) length);
        current = text.startsWithChar ('/') ? juce::File (text) : current.getParentDirectory().getChildFile (text);
    }
    return file;
}

bool isDeniedTo (const juce::File& file, int access) noexcept
{
    return ::access (file.getFullPathName().toRawUTF8(), access) != 0 && isPermissionError (errno);
}
} // namespace

bool SettingsFileWriter::isPermitted (const juce::File& file)
{
    const auto path = followLinks (file).getFullPathName();
    struct stat existing {};
    if (path.isEmpty() || (::lstat (path.toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode) && isDeniedTo (file, W_OK)))
        return false;

    // The folder the new file is made in, or the nearest one there is when write() would make it.
    auto folder = juce::File (path).getParentDirectory();
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return ! isDeniedTo (folder, W_OK | X_OK);
}

void SettingsFileWriter::preferErrorsToFileSizeSignal()
{
    // Past a file-size limit the system ends the process with SIGXFSZ unless the signal is
    // ignored, when the write fails with EFBIG instead. Only the default is changed: a handler
    // or a choice the host made stays its own.
    static std::once_flag once;
    std::call_once (once, [] {
        struct sigaction current {};
        if (::sigaction (SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && current.sa_handler == SIG_DFL)
        {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset (&ignore.sa_mask);
            ::sigaction (SIGXFSZ, &ignore, nullptr);
        }
    });
}

SettingsFileWriter::Outcome SettingsFileWriter::write (const juce::File& link, const juce::StringPairArray& values,
                                                       SettingsFileStamp* stamp)
{
    preferErrorsToFileSizeSignal();
    const auto file = followLinks (link);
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
