#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace zentrova {

// A print job as the spool folder lists it. The time is only ever compared with another's.
struct ListedJob {
    QString name;
    qint64 modified;
};

struct SpoolListing {
    std::vector<ListedJob> jobs;
    // Print jobs whose names cannot be passed on (see isUsableFileName), escaped for the log.
    std::vector<QString> unusableNames;
};

// The folder's direct entries that carry a print job's name and are files, links followed (a link
// to a folder or a broken link is none), with their last-modified times, in no particular order.
// An unreadable folder lists nothing. Entries that are not print jobs cost no more than reading
// their names: a busy spool folder is mostly other files.
SpoolListing listPrintJobs(const QString &folder);

} // namespace zentrova
