#include "core/platform.h"

#include <QDir>

namespace zentrova::platform {

QString pathSeparator()
{
    return QStringLiteral("\\");
}

QString spoolFolder()
{
    return QStringLiteral("C:\\ProgramData\\Zentrova2\\spool");
}

QString converterSubfolder()
{
    return QStringLiteral("gs\\bin\\");
}

// %APPDATA% is the user's own; what is made in it inherits that access list.
std::optional<QFileDevice::Permissions> privatePermissions(bool)
{
    return std::nullopt;
}

std::optional<QString> restrictToOwner(const QString &)
{
    return std::nullopt;
}

void restrictNewFilesToOwner()
{}

// Each user has a temporary folder of their own.
QString trayIconFolder(const QString &)
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

} // namespace zentrova::platform
