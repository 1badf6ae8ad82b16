#include "core/platform.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::platform {

QString pathSeparator()
{
    return QStringLiteral("/");
}

// One folder per user below a top that no user can list: each user's program sees only the jobs
// printed by that user.
QString spoolFolder()
{
    return QStringLiteral("/var/spool/zentrova2/") + QString::number(::getuid());
}

QString converterSubfolder()
{
    return QStringLiteral("gs/bin/");
}

std::optional<QFileDevice::Permissions> privatePermissions(bool folder)
{
    QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (folder)
        owner |= QFileDevice::ExeOwner;
    return owner;
}

std::optional<QString> restrictToOwner(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return std::nullopt;
    const mode_t mode = status.st_mode & 07777;
    if ((mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    // Set-id and sticky bits have no business on the user's own files either.
    if (::chmod(nativePath.constData(), mode & S_IRWXU) != 0)
        return std::nullopt;
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

void restrictNewFilesToOwner()
{
    ::umask(077);
}

// /tmp is shared by every user: one user's copy there would block everyone else's.
QString trayIconFolder(const QString &dataFolder)
{
    return dataFolder;
}

} // namespace zentrova::platform
