#include "core/platform.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <malloc.h>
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

bool takesPdfJobs()
{
    return true;
}

QString converterSubfolder()
{
    return QStringLiteral("gs/bin/");
}

QStringList postScriptConverterNames()
{
    return {QStringLiteral("gs")};
}

QStringList xpsConverterNames()
{
    return {QStringLiteral("gxps")};
}

QStringList fallbackXpsConverterNames()
{
    return {QStringLiteral("xpstopdf")};
}

QString findSystemExecutable(const QString &name)
{
    return QStandardPaths::findExecutable(name);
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

void withApplicationDataBelow(const QString &folder, const std::function<void()> &make)
{
    const char *const name = "XDG_DATA_HOME";
    const bool wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray earlier = qgetenv(name);
    qputenv(name, QFile::encodeName(folder));
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv(name, earlier);
        else
            qunsetenv(name);
    });
    make();
}

// /tmp is shared by every user: one user's copy there would block everyone else's.
QString trayIconFolder(const QString &dataFolder)
{
    return dataFolder;
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace zentrova::platform
