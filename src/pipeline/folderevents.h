#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace zentrova {

// What became of a file in the watched folder.
struct FileEvent {
    enum Kind {
        // Written to: its writer still has it open.
        Written,
        // Under its final name and closed: renamed in (the backend writes under a temporary
        // name), or closed by a writer that wrote it in place.
        Completed,
        // Events were lost (the queue overflowed): nothing is known of any file until its next.
        Lost,
    };
    Kind kind;
    QString name;
};

// Tells as soon as something arrives in a folder, and which files are still being written and
// which were completed. Where the system cannot tell those (Windows), no file events come and a
// file's own state has to tell (writerState). Events are a help, not a promise: a watch can be
// lost (the folder deleted, the system's watch limit reached), so a regular scan still has to look.
class FolderEvents : public QObject {
    Q_OBJECT

public:
    // Only files whose names pass the filter are reported, or worth a scan.
    FolderEvents(QString folder, std::function<bool(QStringView name)> nameFilter, QObject *parent = nullptr);
    ~FolderEvents() override;

    // Puts the watch in place when it is not (the folder made again, a watch freed meanwhile).
    // Returns the failure's text while no events can come.
    std::optional<QString> ensureWatching();

    // The file events since the last call, in their order, those still queued included: a scan
    // that starts now knows of every file completed before it.
    QList<FileEvent> takeFileEvents();

Q_SIGNALS:
    // Something arrived in the folder, or events were lost: worth a scan.
    void arrived();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zentrova
