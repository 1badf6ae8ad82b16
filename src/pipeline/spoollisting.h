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

// An entry named like a print job that is no file: a folder, a named pipe, a device, a link to one
// of these, a broken link.
struct OtherEntry {
    // Escaped for the log (escapedFileName).
    QString name;
    // What it is, for the log: "a named pipe", "a link to a character device: /dev/zero".
    QString kind;
};

struct SpoolListing {
    std::vector<ListedJob> jobs;
    // Print jobs whose names cannot be passed on (see isUsableFileName), escaped for the log.
    std::vector<QString> unusableNames;
    std::vector<OtherEntry> otherEntries;
};

// The folder's direct entries that carry a print job's name and are files, links followed (a link
// to a folder or a broken link is none), with their last-modified times, in no particular order;
// and the entries with such names that are no files. Nothing is opened: a named pipe cannot hold
// up the listing. An unreadable folder lists nothing. Entries that are not print jobs cost no
// more than reading their names: a busy spool folder is mostly other files.
SpoolListing listPrintJobs(const QString &folder);

} // namespace zentrova
