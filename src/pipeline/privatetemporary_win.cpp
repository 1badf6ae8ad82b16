#include "pipeline/privatetemporary.h"

#include "core/failure.h"
#include "core/privatefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zentrova {

namespace {

// A link or a junction goes as what it is, never followed; a shortcut is a file of its own.
bool isLink(const QFileInfo &entry)
{
    return entry.isSymbolicLink() || entry.isJunction() || entry.isShortcut();
}

bool removeTree(const QFileInfo &entry)
{
    if (entry.isShortcut())
        return QFile::remove(entry.absoluteFilePath());
    if (isLink(entry))
        return entry.isDir() ? QDir().rmdir(entry.absoluteFilePath())
                             : QFile::remove(entry.absoluteFilePath());
    if (!entry.isDir())
        return QFile::remove(entry.absoluteFilePath());
    bool empty = true;
    QDirIterator entries(entry.absoluteFilePath(),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        empty = removeTree(entries.fileInfo()) && empty;
    }
    return empty && QDir().rmdir(entry.absoluteFilePath());
}

} // namespace

// The per-user local application data folder is the user's alone by its access list, and is not
// carried to other machines with the roaming profile.
QString privateTemporaryFolder()
{
    QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty())
        local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir::toNativeSeparators(local + QStringLiteral("/Zentrova2/temporary"));
    if (local.isEmpty() || !makePrivateFolder(folder))
        throw Failure(QStringLiteral("Could not make the private temporary folder ") + folder);
    return folder;
}

QStringList ownEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool removeOwnEntry(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QFileInfo entry(QDir(folder).filePath(name));
    if (!entry.exists() && !isLink(entry))
        return true;
    return removeTree(entry);
}

} // namespace zentrova
