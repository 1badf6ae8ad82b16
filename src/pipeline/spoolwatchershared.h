#pragma once

#include "pipeline/fileidentity.h"
#include "pipeline/jobstates.h"
#include "pipeline/spooljob.h"
#include "pipeline/spoolscan.h"
#include "pipeline/spoolwatcher.h"

#include <QPointer>

#include <deque>

namespace zentrova {

// What the watcher shares with its scans and their jobs, which may outlive it.
struct SpoolWatcher::Shared : std::enable_shared_from_this<SpoolWatcher::Shared> {
    using Clock = std::chrono::steady_clock;

    Shared(QString spoolFolder, FolderEvents *events, Steps steps, HoldBack holdBack);

    Steps steps;
    HoldBack holdBack;
    JobStates jobs{{ConversionRetryWait, ConversionRetryWaitLimit}};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    bool alive = true;
    // Gone with the watcher; the scans still under way then go on without.
    QPointer<SpoolWatcher> owner;
    SpoolScan scan;
    // The files the latest scan found to take and no scan has taken yet, oldest first. Scans
    // overlap whenever a job outlasts a tick (a job waiting for the page to be sent may wait for
    // hours): one list between them, not one each, keeps their memory to the folder's size
    // however many jobs wait and however many ticks pass meanwhile.
    std::deque<SpoolCandidate> candidates;
    // Counts the scans that listed the folder. A scan whose list a later one replaced leaves the
    // rest to that one once its job is done, so that scans do not pile up while many jobs wait.
    quint64 listings = 0;

    // Applies the end of a try at the job to its record (spooljob.cpp); true when the job ran to
    // its end (its PDF reached the page).
    bool endJob(const QString &path, const std::optional<FileIdentity> &converted, JobEnd end);
    // Deletes a job's spool file (a PDF job's is kept as its PDF); the failure's text, if any.
    std::optional<QString> removeSpoolFile(const QString &path);
    void wantWindow();

private:
    void conversionFailed(const QString &path);
    bool holdBackAfterMiss(const QString &path, HoldReason reason);
    void deleteSpoolFile(const QString &path, const std::optional<FileIdentity> &converted);
    static QCoro::Task<> deleteOncePageLetsGo(std::shared_ptr<Shared> shared, QString path,
                                              std::optional<FileIdentity> converted, QFuture<bool> pageLetGo);
};

} // namespace zentrova
