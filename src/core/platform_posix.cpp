#include "core/platform.h"

#include <QStandardPaths>

namespace zentrova::platform {

QString pathSeparator()
{
    return QStringLiteral("/");
}

QString spoolFolder()
{
    return QStringLiteral("/var/spool/zentrova2");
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

} // namespace zentrova::platform
