/*
 * Looks for programs with plain file checks and lets the name list that matched decide how the
 * program is called.
 */
#include "pipeline/converterlookup.h"

#include "pipeline/pipelineplatform.h"

#include <QFileInfo>

namespace zentrova {

std::optional<QString> _findExe(const QStringList &names, const QString &folder)
{
    // The folder is searched for every name first, so a less preferred name there wins over a
    // preferred one installed system-wide.
    for (const QString &name : names) {
        // Joined as text: without the separator at its end, "/opt/tools" and "gs" would make
        // "/opt/toolsgs".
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

std::optional<ConverterProgram> _findXpsConverter(const QString &folder)
{
    if (std::optional<QString> ghostXps = _findExe(platform::xpsConverterNames(), folder))
        return ConverterProgram(*ghostXps);
    if (std::optional<QString> fallback = _findExe(platform::fallbackXpsConverterNames(), folder))
        return ConverterProgram(*fallback, ConverterArguments::InputAndOutput);
    return std::nullopt;
}

} // namespace zentrova
