/*
 * Sets up links, hidden files and a private folder for tests by way of Qt's own file calls.
 */
#include "support/platformfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zentrova::testing {

bool makeSymbolicLink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

bool usePrivateTemporaryFolder(const QString &folder)
{
    // mkdir() also fails on a folder that already exists, so one with other permissions is not
    // taken over.
    if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    return qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

bool markHidden(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

} // namespace zentrova::testing
