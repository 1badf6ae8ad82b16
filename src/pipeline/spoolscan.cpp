#include "pipeline/spoolscan.h"

#include "core/diagnosticlog.h"
#include "core/locations.h"
#include "core/settings.h"
#include "pipeline/fileidentity.h"
#include "pipeline/folderevents.h"
#include "pipeline/spoollisting.h"
#include "pipeline/writerstate.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace zentrova {

namespace {

// Such a job stays in the folder untouched, for the user to rename.
void reportUnusableNames(const QString &folder, const std::vector<QString> &names, QSet<QString> &reported)
{
    QSet<QString> current(names.cbegin(), names.cend());
    for (const QString &name : std::as_const(current)) {
        if (!reported.contains(name))
            _log(QLatin1String("Unusable spool file name, left in place: ") + joinPath(folder, name));
    }
    reported = std::move(current);
}

// A folder, a named pipe, a device or a link to one, a broken link: never taken as a job, and
// told once, not at every scan.
void reportOtherEntries(const QString &folder, const std::vector<OtherEntry> &entries,
                        QSet<QString> &reported)
{
    QSet<QString> current;
    for (const OtherEntry &entry : entries) {
        const QString line = QLatin1String("Spool entry is not a file, left in place: ") +
                             joinPath(folder, entry.name) + QLatin1String(" (") + entry.kind +
                             QLatin1Char(')');
        if (!reported.contains(line))
            _log(line);
        current.insert(line);
    }
    reported = std::move(current);
}

} // namespace

SpoolScan::SpoolScan(QString spoolFolder, FolderEvents *events)
    : m_folder(std::move(spoolFolder))
    , m_events(events)
{}

std::optional<std::vector<SpoolCandidate>> SpoolScan::list(JobStates &jobs, Clock::time_point now)
{
    if (!QDir(m_folder).exists()) {
        if (!std::exchange(m_reportedMissingFolder, true))
            _log(QLatin1String("Spool folder not found: ") + m_folder);
        return std::nullopt;
    }
    m_reportedMissingFolder = false;

    // Each job's time is read once, with the listing, so a file vanishing meanwhile cannot upset
    // the order. The listing goes once the candidates are known: the jobs may take long.
    std::vector<SpoolCandidate> candidates;
    {
        // Read before the listing: every file announced complete by now is in it.
        takeFolderEvents();
        SpoolListing listing = listPrintJobs(m_folder);
        reportUnusableNames(m_folder, listing.unusableNames, m_reportedUnusableNames);
        reportOtherEntries(m_folder, listing.otherEntries, m_reportedOtherEntries);
        QSet<QString> listed;
        for (ListedJob &job : listing.jobs) {
            QString path = joinPath(m_folder, job.name);
            listed.insert(path);
            if (mayTake(path, jobs, now))
                candidates.push_back({std::move(path), job.modified});
        }
        m_readiness.keepOnly(listed);
        jobs.keepOnly(listed);
    }
    for (const QString &path : m_readiness.heldBackLongerThan(ConverterTimeLimit, now))
        _log(QStringLiteral("Spool file still being written after %1 s, left until it is complete: %2")
                 .arg(std::chrono::seconds(ConverterTimeLimit).count())
                 .arg(path));
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const SpoolCandidate &a, const SpoolCandidate &b) { return a.modified < b.modified; });
    return candidates;
}

// False while the file's job is under way, or the file is a finished job's, unchanged, or a
// failed or held job's that is not yet due. A file that changed meanwhile is taken at once.
bool SpoolScan::mayTake(const QString &path, JobStates &jobs, Clock::time_point now)
{
    switch (jobs.availability(path, fileIdentity(path), now)) {
    case JobStates::Availability::Free:
        return isComplete(path, now);
    case JobStates::Availability::ChangedSinceEnded:
        _log(QLatin1String("Spool file changed since its job ended, taking it up as a new job: ") + path);
        return isComplete(path, now);
    case JobStates::Availability::InFlight:
    case JobStates::Availability::Waiting:
        break;
    }
    return false;
}

void SpoolScan::takeFolderEvents()
{
    if (!m_events)
        return;
    const QList<FileEvent> fileEvents = m_events->takeFileEvents();
    const std::optional<QString> failure = m_events->ensureWatching();
    if (failure && failure != m_reportedWatchFailure)
        _log(QLatin1String("Spool folder not watched, new jobs wait for the next regular scan: ") + *failure);
    m_reportedWatchFailure = failure;
    for (const FileEvent &event : fileEvents) {
        const QString path = joinPath(m_folder, event.name);
        if (event.kind == FileEvent::Lost) {
            m_readiness.forgetAnnouncements();
        } else if (event.kind == FileEvent::Written) {
            m_readiness.announceWriting(path);
        } else if (const std::optional<FileIdentity> identity = fileIdentity(path)) {
            m_readiness.announceComplete(path, *identity);
        }
    }
}

bool SpoolScan::isComplete(const QString &path, Clock::time_point now)
{
    const std::optional<FileIdentity> identity = fileIdentity(path);
    return identity && m_readiness.isComplete(path, *identity, writerState(path), now,
                                              QDateTime::currentMSecsSinceEpoch() * 1'000'000);
}

} // namespace zentrova
