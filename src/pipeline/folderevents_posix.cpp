#include "pipeline/folderevents.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zentrova {

namespace {

constexpr uint32_t CompletedMask = IN_CLOSE_WRITE | IN_MOVED_TO;
// A creation alone is worth a look: a link to a finished file announces itself no other way.
constexpr uint32_t WatchedMask =
    CompletedMask | IN_MODIFY | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The system's own texts for the limits ("No space left on device") would mislead.
QString errorText(int error)
{
    if (error == ENOSPC)
        return QStringLiteral(
            "the system's limit of folder watches is reached (fs.inotify.max_user_watches)");
    if (error == EMFILE)
        return QStringLiteral(
            "the system's limit of folder watchers is reached (fs.inotify.max_user_instances)");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

struct FolderEvents::Private {
    QString folder;
    std::function<bool(QStringView name)> nameFilter;
    int fd = -1;
    int watch = -1;
    QSocketNotifier *notifier = nullptr;
    QList<FileEvent> events;

    // Reads every queued event; true when any is worth a scan.
    bool readEvents();
};

FolderEvents::FolderEvents(QString folder, std::function<bool(QStringView name)> nameFilter, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->folder = std::move(folder);
    d->nameFilter = std::move(nameFilter);
    ensureWatching();
}

FolderEvents::~FolderEvents()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

std::optional<QString> FolderEvents::ensureWatching()
{
    if (d->watch >= 0)
        return std::nullopt;
    if (d->fd < 0) {
        d->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (d->fd < 0)
            return errorText(errno);
        d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
        connect(d->notifier, &QSocketNotifier::activated, this, [this] {
            if (d->readEvents())
                Q_EMIT arrived();
        });
    }
    d->watch = ::inotify_add_watch(d->fd, QFile::encodeName(d->folder).constData(), WatchedMask);
    if (d->watch < 0)
        return errorText(errno);
    return std::nullopt;
}

QList<FileEvent> FolderEvents::takeFileEvents()
{
    // What is read here needs no scan of its own: the caller is about to scan.
    d->readEvents();
    return std::exchange(d->events, {});
}

bool FolderEvents::Private::readEvents()
{
    if (fd < 0)
        return false;
    bool relevant = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            // Names were lost: the scan finds the files all the same.
            if (event->mask & IN_Q_OVERFLOW) {
                events.append(FileEvent{FileEvent::Lost, QString()});
                relevant = true;
                continue;
            }
            if (event->wd != watch)
                continue;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went (or moved away with its watch): the next scan watches whatever
                // folder then carries the name.
                if (!(event->mask & IN_IGNORED))
                    ::inotify_rm_watch(fd, watch);
                watch = -1;
                relevant = true;
                continue;
            }
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QString name = QFile::decodeName(event->name);
            // The converters' PDFs among them.
            if (!nameFilter(name))
                continue;
            // Each write of a file comes as one: no scan before it is complete.
            if (event->mask & IN_MODIFY) {
                // The kernel merges only a repeat of the last event; this saves the rest.
                if (events.isEmpty() || events.constLast().kind != FileEvent::Written ||
                    events.constLast().name != name)
                    events.append(FileEvent{FileEvent::Written, name});
                continue;
            }
            if (event->mask & CompletedMask)
                events.append(FileEvent{FileEvent::Completed, name});
            relevant = true;
        }
    }
    return relevant;
}

} // namespace zentrova
