#include "pipeline/folderevents.h"

#include <QFileSystemWatcher>

namespace zentrova {

// Qt's watcher waits on the system's change notification for the folder. It cannot tell which
// files are being written: writerState() tells that here.
struct FolderEvents::Private {
    QString folder;
    std::function<bool(QStringView name)> nameFilter;
    QFileSystemWatcher *watcher = nullptr;
};

FolderEvents::FolderEvents(QString folder, std::function<bool(QStringView name)> nameFilter, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->folder = std::move(folder);
    d->nameFilter = std::move(nameFilter);
    d->watcher = new QFileSystemWatcher(this);
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this, &FolderEvents::arrived);
    ensureWatching();
}

FolderEvents::~FolderEvents() = default;

std::optional<QString> FolderEvents::ensureWatching()
{
    // The watcher drops a folder that has gone.
    if (!d->watcher->directories().isEmpty())
        return std::nullopt;
    if (d->watcher->addPath(d->folder))
        return std::nullopt;
    return QStringLiteral("no change notification for the folder");
}

QList<FileEvent> FolderEvents::takeFileEvents()
{
    return {};
}

} // namespace zentrova
