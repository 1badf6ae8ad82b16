#include "support/platformfiles.h"

#include <QFile>
#include <QFileInfo>

namespace zentrova::testing {

bool makeSymbolicLink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

bool markHidden(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

} // namespace zentrova::testing
