#include "core/instanceguard.h"

#include "core/failure.h"
#include "core/lockfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zentrova {

namespace {

// Held open for the process's life; the system drops the lock however the process ends.
LockHandle _lockFile = InvalidLockHandle;

void leaveWakeFile(const QString &wakePath)
{
    QFile wake(wakePath);
    // NewOnly leaves an existing wake file as it is.
    (void)wake.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

LockResult takeInstanceLock(const QString &lockPath, const QString &wakePath)
{
    const QString folder = QFileInfo(lockPath).absolutePath();
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Cannot create folder %1").arg(folder));

    const LockHandle handle = openExclusiveLock(lockPath);
    if (handle == InvalidLockHandle) {
        leaveWakeFile(wakePath);
        return LockResult::HeldElsewhere;
    }
    _lockFile = handle;
    return LockResult::Taken;
}

void releaseInstanceLock(const QString &lockPath)
{
    if (_lockFile != InvalidLockHandle) {
        closeLock(_lockFile);
        _lockFile = InvalidLockHandle;
    }
    QFile::remove(lockPath);
}

void checkWakeSignal(const QString &wakePath, const std::function<void()> &showWindow)
{
    if (!QFileInfo::exists(wakePath))
        return;
    QFile::remove(wakePath);
    showWindow();
}

} // namespace zentrova
