/*
 * Holds a write lock on the lock file through fcntl for as long as one open descriptor is kept.
 * tryEnter opens the file without following a link and without blocking, checks that it is a
 * regular file, then makes one lock attempt, retrying only when a signal interrupts it. exit and
 * the destructor close the descriptor, and closing it drops the lock.
 */
#include "ui/SettingsFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestralum
{

SettingsFileLock::SettingsFileLock (const juce::File& lockFile) : file (lockFile) {}

SettingsFileLock::~SettingsFileLock() { exit(); }

SettingsFileLock::Attempt SettingsFileLock::tryEnter()
{
    // A second call while the lock is held returns at once, without opening the file again.
    if (handle >= 0)
        return Attempt::held;

    file.getParentDirectory().createDirectory();
    // Never through a link, never blocking, and only on a regular file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return Attempt::unavailable;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return Attempt::unavailable;
    }

    // A zero start and length cover the whole file, however long it grows.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;

    for (;;)
    {
        if (::fcntl (fd, F_SETLK, &request) == 0)
        {
            handle = fd;
            return Attempt::held;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        ::close (fd);
        // EACCES or EAGAIN means another process holds a conflicting lock, so it is busy; any
        // other error means no lock can be had here.
        return error == EACCES || error == EAGAIN ? Attempt::busy : Attempt::unavailable;
    }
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
