#include "core/instanceguard.h"

#include "core/failure.h"
#include "core/lockfile.h"
#include "core/privatefiles.h"

#include <QFile>
#include <QFileInfo>

namespace zentrova {

namespace {

// Held open for the process's life; the system drops the lock however the process ends.
LockHandle _lockFile = InvalidLockHandle;

// Each retry follows a release that deleted the file this start had opened; more than a few in
// a row do not happen unless instances keep coming and going, and then this start yields.
constexpr int LockAttempts = 8;

void leaveWakeFile(const QString &wakePath)
{
    QFile wake(wakePath);
    // NewOnly leaves an existing wake file as it is.
    (void)openPrivate(wake, QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

LockResult takeInstanceLock(const QString &lockPath, const QString &wakePath)
{
    const QString folder = QFileInfo(lockPath).absolutePath();
    if (!makePrivateFolder(folder))
        throw Failure(QStringLiteral("Cannot create folder %1").arg(folder));

    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        const LockHandle handle = openExclusiveLock(lockPath);
        if (handle == InvalidLockHandle)
            break;
        // A releasing instance deletes the file before it lets go of the lock, so a lock won on a
        // file that is no longer at the path guards nothing: a start that comes next would create
        // a new file there and lock that one too.
        if (isFileAtPath(handle, lockPath)) {
            _lockFile = handle;
            return LockResult::Taken;
        }
        closeLock(handle);
    }
    leaveWakeFile(wakePath);
    return LockResult::HeldElsewhere;
}

void releaseInstanceLock(const QString &lockPath)
{
    // Deleted while still locked: a start that opened the file before the deletion gets the lock
    // only once the file is gone from the path, and then tries again with the path's new file.
    QFile::remove(lockPath);
    if (_lockFile != InvalidLockHandle) {
        closeLock(_lockFile);
        _lockFile = InvalidLockHandle;
    }
}

void checkWakeSignal(const QString &wakePath, const std::function<void()> &showWindow)
{
    if (!QFileInfo::exists(wakePath))
        return;
    QFile::remove(wakePath);
    showWindow();
}

} // namespace zentrova
