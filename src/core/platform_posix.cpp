#include "core/platform.h"

#include <QStandardPaths>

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
