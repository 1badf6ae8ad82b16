#include "core/privatefiles.h"

#include "core/platform.h"

#include <QDir>
#include <QFileInfo>

namespace zentrova {

bool makePrivateFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return true;
    if (!QDir().mkpath(folder.absolutePath()))
        return false;
    // Made in one step with its final permissions, never open to others for a moment; a folder
    // made by someone else meanwhile is tightened at the program's start.
    const std::optional<QFileDevice::Permissions> permissions = platform::privatePermissions(true);
    const bool made = permissions ? QDir().mkdir(folder.absoluteFilePath(), *permissions)
                                  : QDir().mkdir(folder.absoluteFilePath());
    return made || QFileInfo(path).isDir();
}

bool openPrivate(QFile &file, QIODevice::OpenMode mode)
{
    const std::optional<QFileDevice::Permissions> permissions = platform::privatePermissions(false);
    return permissions ? file.open(mode, *permissions) : file.open(mode);
}

QStringList tightenPrivateFolder(const QString &folder)
{
    QStringList tightened;
    const auto tighten = [&tightened](const QString &path) {
        if (const std::optional<QString> formerMode = platform::restrictToOwner(path))
            tightened.append(path + QStringLiteral(" (was ") + *formerMode + QLatin1Char(')'));
    };
    tighten(folder);
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : files)
        tighten(QDir::toNativeSeparators(file.absoluteFilePath()));
    return tightened;
}

} // namespace zentrova
