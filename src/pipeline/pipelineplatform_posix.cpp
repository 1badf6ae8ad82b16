/*
 * Gives the converters' command names, without a file suffix, and finds them through PATH.
 */
#include "pipeline/pipelineplatform.h"

#include <QStandardPaths>

namespace zentrova::platform {

bool takesPdfJobs()
{
    return true;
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
    // An empty string comes back when PATH holds no executable of this name.
    return QStandardPaths::findExecutable(name);
}

} // namespace zentrova::platform
