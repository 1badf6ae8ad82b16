#include "pipeline/convertertemporaryfolders.h"

#include "pipeline/processliveness.h"

#include <QCoreApplication>
#include <QDir>

namespace zentrova {

namespace {

const QString FolderPrefix = QStringLiteral("zentrova-converter-");

// The process id in "zentrova-converter-<pid>-XXXXXX", or 0.
qint64 creatorOf(const QString &folderName)
{
    const QString rest = folderName.sliced(FolderPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    bool isNumber = false;
    const qint64 pid = dash > 0 ? rest.first(dash).toLongLong(&isNumber) : 0;
    return isNumber && pid > 0 ? pid : 0;
}

} // namespace

QString converterFolderTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + FolderPrefix +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

void removeAbandonedConverterFolders()
{
    const QDir temporary(QDir::tempPath());
    const QStringList names =
        temporary.entryList({FolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const qint64 creator = creatorOf(name);
        if (creator == 0 || creator == QCoreApplication::applicationPid() || isProcessRunning(creator))
            continue;
        QDir(temporary.filePath(name)).removeRecursively();
    }
}

} // namespace zentrova
