#pragma once

#include "pipeline/jobreadiness.h"
#include "pipeline/jobstates.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace zentrova {

class FolderEvents;

// A file a scan found to take, with its time as the listing read it.
struct SpoolCandidate {
    QString path;
    qint64 modified;
};

// The spool folder as one scan sees it: lists it, judges which files are complete (JobReadiness,
// fed by the folder's events) and free to take (the jobs' records), and orders them oldest first.
// What it finds amiss (a missing folder, an unusable name, an entry that is no file, a file still
// being written) is logged once for as long as it stays so.
class SpoolScan {
public:
    using Clock = std::chrono::steady_clock;

    // events may be none (the folder is not watched) and may go at any time.
    SpoolScan(QString spoolFolder, FolderEvents *events);

    // The files to take, oldest first; none when the folder is missing. Jobs and readiness forget
    // the files that are gone.
    std::optional<std::vector<SpoolCandidate>> list(JobStates &jobs, Clock::time_point now);

    // The file may be taken now: its job is not under way nor done with it as it is, and it is
    // complete. A file that changed since its job ended is logged and taken as a new job.
    bool mayTake(const QString &path, JobStates &jobs, Clock::time_point now);

    JobReadiness &readiness() { return m_readiness; }
    const QString &folder() const { return m_folder; }

private:
    // Learns which files have been written and completed since the last scan, and watches the
    // folder again when its watch has gone (which its last events may tell).
    void takeFolderEvents();
    bool isComplete(const QString &path, Clock::time_point now);

    const QString m_folder;
    QPointer<FolderEvents> m_events;
    JobReadiness m_readiness;
    // The missing folder is reported once, not at every tick.
    bool m_reportedMissingFolder = false;
    // Likewise each unusable name, and each entry named like a job that is no file, for as long
    // as it stays what it is.
    QSet<QString> m_reportedUnusableNames;
    // Their log lines, as last reported.
    QSet<QString> m_reportedOtherEntries;
    // Why the folder is not watched, as last logged.
    std::optional<QString> m_reportedWatchFailure;
};

} // namespace zentrova
