#include "pipeline/pipelineplatform.h"

namespace zentrova::platform {

bool takesPdfJobs()
{
    return false;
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

} // namespace zentrova::platform
