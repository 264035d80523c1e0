#include "ui/SettingsFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{

SettingsFileLock::SettingsFileLock (const juce::File& lockFile) : file (lockFile) {}

SettingsFileLock::~SettingsFileLock() { exit(); }

bool SettingsFileLock::enter (int timeoutMs)
{
    if (handle >= 0)
        return true;

    file.getParentDirectory().createDirectory();
    // Never through a link, never blocking, and only on a regular file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return false;
    }

    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (::fcntl (fd, F_SETLK, &request) == 0)
        {
            handle = fd;
            return true;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if ((error != EACCES && error != EAGAIN) || juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (5);
    }
    ::close (fd);
    return false;
}

void SettingsFileLock::exit()
{
    if (handle >= 0)
    {
        ::close (handle); // closing releases the lock
        handle = -1;
    }
}

} // namespace kestralum
