#include "pipeline/converterlookup.h"

#include "pipeline/pipelineplatform.h"

#include <QFileInfo>

namespace zentrova {

std::optional<QString> _findExe(const QStringList &names, const QString &folder)
{
    for (const QString &name : names) {
        const QString candidate = folder + name;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    for (const QString &name : names) {
        const QString found = platform::findSystemExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

std::optional<QString> _findXpsConverter(const QString &folder)
{
    if (std::optional<QString> ghostXps = _findExe(platform::xpsConverterNames(), folder))
        return ghostXps;
    return _findExe(platform::fallbackXpsConverterNames(), folder);
}

} // namespace zentrova
