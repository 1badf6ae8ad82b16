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

bool takesPdfJobs()
{
    return false;
}

QString converterSubfolder()
{
    return QStringLiteral("gs\\bin\\");
}

QStringList postScriptConverterNames()
{
    return {QStringLiteral("gswin64c.exe"), QStringLiteral("gswin32c.exe")};
}

QStringList xpsConverterNames()
{
    return {QStringLiteral("gxpswin64.exe"), QStringLiteral("gxpswin32.exe")};
}

// GhostXPS ships beside the program.
QStringList fallbackXpsConverterNames()
{
    return {};
}

// The converters ship beside the program; a system-wide installation is not used.
QString findSystemExecutable(const QString &)
{
    return {};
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

// Qt asks Windows itself for the folder, which no variable moves.
void withApplicationDataBelow(const QString &, const std::function<void()> &make)
{
    make();
}

// Each user has a temporary folder of their own.
QString trayIconFolder(const QString &)
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

void releaseFreedMemory()
{
    // The Windows heap gives freed pages back by itself.
}

} // namespace zentrova::platform
