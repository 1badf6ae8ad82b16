/*
 * Implements the lock with flock on an open descriptor, which itself serves as the handle, and
 * tells files apart by device and inode rather than by name.
 */
#include "core/lockfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova {

LockHandle openExclusiveLock(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_CLOEXEC matters because flock belongs to the open file description: a child program that
    // inherited it would keep the lock after this process ended.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return InvalidLockHandle;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return InvalidLockHandle;
    }
    return fd;
}

bool isFileAtPath(LockHandle handle, const QString &path)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(static_cast<int>(handle), &held) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void closeLock(LockHandle handle)
{
    if (handle != InvalidLockHandle)
        ::close(static_cast<int>(handle));
}

} // namespace zentrova
