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

// Tokens are short printable text (a compositor's name for the action, an X startup id).
constexpr qsizetype LongestToken = 1024;

void leaveWakeFile(const QString &wakePath, const QString &activationToken)
{
    QFile wake(wakePath);
    if (activationToken.isEmpty()) {
        // NewOnly leaves an existing wake file, and the token it may hold, as it is.
        (void)openPrivate(wake, QIODevice::WriteOnly | QIODevice::NewOnly);
        return;
    }
    if (openPrivate(wake, QIODevice::WriteOnly | QIODevice::Truncate))
        (void)wake.write(activationToken.toUtf8());
}

} // namespace

LockResult takeInstanceLock(const QString &lockPath, const QString &wakePath, const QString &activationToken)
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
    leaveWakeFile(wakePath, activationToken);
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

QString wakeToken(const QByteArray &content)
{
    const QByteArray token = content.trimmed();
    if (token.size() > LongestToken)
        return {};
    for (const char byte : token) {
        if (byte < 0x21 || byte > 0x7e)
            return {};
    }
    return QString::fromLatin1(token);
}

void checkWakeSignal(const QString &wakePath, const std::function<void()> &showWindow,
                     const std::function<void(const QString &token)> &useToken)
{
    if (!QFileInfo::exists(wakePath))
        return;
    QString token;
    QFile wake(wakePath);
    // A link or anything else than a small file holds no token; the signal counts all the same.
    if (useToken && !QFileInfo(wakePath).isSymLink() && wake.open(QIODevice::ReadOnly))
        token = wakeToken(wake.read(LongestToken + 1));
    wake.close();
    QFile::remove(wakePath);
    if (!token.isEmpty())
        useToken(token);
    showWindow();
}

} // namespace zentrova
