/*
 * Ties each conversion folder to its process through the folder's name, which is the only record
 * of who made it. makeConverterFolder writes the process id into the name, and the clean-up reads
 * it back with creatorOf to decide what may go. Both removals hand the file work to a worker
 * thread and await it.
 */
#include "pipeline/convertertemporaryfolders.h"

#include "core/failure.h"
#include "pipeline/privatetemporary.h"
#include "pipeline/processliveness.h"
#include "pipeline/workerthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zentrova {

namespace {

const QString FolderPrefix = QStringLiteral("zentrova-converter-");

// The process id in "zentrova-converter-<pid>-XXXXXX", or 0.
qint64 creatorOf(const QString &folderName)
{
    if (!folderName.startsWith(FolderPrefix))
        return 0;
    const QString rest = folderName.sliced(FolderPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    bool isNumber = false;
    // "zentrova-converter-4711-a1B2c3" gives 4711. A missing dash, an empty id or one that is no
    // number gives 0, which the clean-up leaves alone.
    const qint64 pid = dash > 0 ? rest.first(dash).toLongLong(&isNumber) : 0;
    return isNumber && pid > 0 ? pid : 0;
}

QCoro::Task<> removeAbandonedIn(QString base)
{
    QCoro::Task<> removal = onWorkerThread([base] {
        const qint64 self = QCoreApplication::applicationPid();
        for (const QString &name : ownEntries(base)) {
            const qint64 creator = creatorOf(name);
            if (creator != 0 && creator != self && !isProcessRunning(creator))
                removeOwnEntry(base, name);
        }
    });
    co_await std::move(removal);
}

} // namespace

QString makeConverterFolder()
{
    const QString base = privateTemporaryFolder();
    QTemporaryDir folder(QDir(base).filePath(FolderPrefix) +
                         QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    if (!folder.isValid())
        throw Failure(QStringLiteral("Could not create a temporary folder for the converter: ") +
                      folder.errorString());
    // Removed by removeConverterFolder, off the event thread and by descriptor.
    folder.setAutoRemove(false);
    return QDir::toNativeSeparators(folder.path());
}

QCoro::Task<> removeConverterFolder(QString folder)
{
    // A path ending in a separator would give an empty file name here, so the folder has to come
    // without one.
    const QFileInfo info(folder);
    QCoro::Task<> removal = onWorkerThread(
        [parent = info.absolutePath(), name = info.fileName()] { removeOwnEntry(parent, name); });
    co_await std::move(removal);
}

QCoro::Task<> removeAbandonedConverterFolders()
{
    // Not a coroutine itself, so privateTemporaryFolder runs within the caller's call and its
    // Failure is thrown there, not when the task is awaited.
    return removeAbandonedIn(privateTemporaryFolder());
}

} // namespace zentrova
