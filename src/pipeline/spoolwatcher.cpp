#include "pipeline/spoolwatcher.h"

#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "pipeline/fileidentity.h"
#include "pipeline/folderevents.h"
#include "pipeline/jobkind.h"
#include "pipeline/jobreadiness.h"
#include "pipeline/jobstates.h"
#include "pipeline/pdfoutput.h"
#include "pipeline/spoollisting.h"
#include "pipeline/writerstate.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace zentrova {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a program writing a burst of jobs to have written the next, short enough to
// go unnoticed.
constexpr std::chrono::milliseconds BurstGathering{10};

// A PDF job's file is its PDF: it is kept as every job's PDF is, under the name a conversion's PDF
// would have, which also takes it out of later scans. Other jobs' files are deleted.
std::optional<QString> deleteFile(const QString &path)
{
    QFile file(path);
    if (jobKindOf(path) != JobKind::Pdf)
        return file.remove() ? std::nullopt : std::optional<QString>(file.errorString());
    const QString keptAs = pdfPathFor(path);
    // An earlier job's PDF of the same name gives way, as a conversion's output does.
    if (QFileInfo(keptAs).isFile())
        QFile::remove(keptAs);
    if (!file.rename(keptAs))
        return file.errorString();
    _log(QLatin1String("Kept PDF job as: ") + keptAs);
    return std::nullopt;
}

QString secondsText(std::chrono::milliseconds wait)
{
    return QString::number(double(wait.count()) / 1000.0, 'g', 6);
}

QString holdReasonText(HoldReason reason)
{
    switch (reason) {
    case HoldReason::SignedOut:
        return QStringLiteral("signed out");
    case HoldReason::Unreachable:
        return QStringLiteral("the dashboard cannot be reached");
    case HoldReason::Refused:
        break;
    }
    return QStringLiteral("the dashboard refused it");
}

// A file a scan found to take, with its time as the listing read it.
struct SpoolCandidate {
    QString path;
    qint64 modified;
};

} // namespace

struct SpoolWatcher::Shared {
    QString spoolFolder;
    QString wakePath;
    Steps steps;
    HoldBack holdBack;
    JobStates jobs{{ConversionRetryWait, ConversionRetryWaitLimit}};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    bool alive = true;
    // The missing folder is reported once, not at every tick.
    bool reportedMissingFolder = false;
    // Likewise each unusable name, and each entry named like a job that is no file, for as long
    // as it stays what it is.
    QSet<QString> reportedUnusableNames;
    // Their log lines, as last reported.
    QSet<QString> reportedOtherEntries;
    // Gone with the watcher; the scans still under way then go on without.
    QPointer<SpoolWatcher> owner;
    QPointer<FolderEvents> events;
    JobReadiness readiness;
    // Why the folder is not watched, as last logged.
    std::optional<QString> reportedWatchFailure;
    // The files the latest scan found to take and no scan has taken yet, oldest first. Scans
    // overlap whenever a job outlasts a tick (a job waiting for the page to be sent may wait for
    // hours): one list between them, not one each, keeps their memory to the folder's size
    // however many jobs wait and however many ticks pass meanwhile.
    std::deque<SpoolCandidate> candidates;
    // Counts the scans that listed the folder. A scan whose list a later one replaced leaves the
    // rest to that one once its job is done, so that scans do not pile up while many jobs wait.
    quint64 listings = 0;

    // Learns which files have been written and completed since the last scan, and watches the
    // folder again when its watch has gone (which its last events may tell).
    void takeFolderEvents()
    {
        if (!events)
            return;
        const QList<FileEvent> fileEvents = events->takeFileEvents();
        const std::optional<QString> failure = events->ensureWatching();
        if (failure && failure != reportedWatchFailure)
            _log(QLatin1String("Spool folder not watched, new jobs wait for the next regular scan: ") +
                 *failure);
        reportedWatchFailure = failure;
        for (const FileEvent &event : fileEvents) {
            const QString path = joinPath(spoolFolder, event.name);
            if (event.kind == FileEvent::Lost) {
                readiness.forgetAnnouncements();
            } else if (event.kind == FileEvent::Written) {
                readiness.announceWriting(path);
            } else if (const std::optional<FileIdentity> identity = fileIdentity(path)) {
                readiness.announceComplete(path, *identity);
            }
        }
    }

    bool isComplete(const QString &path)
    {
        const std::optional<FileIdentity> identity = fileIdentity(path);
        return identity && readiness.isComplete(path, *identity, writerState(path), now(),
                                                QDateTime::currentMSecsSinceEpoch() * 1'000'000);
    }

    // False while the file's job is under way, or the file is a finished job's, unchanged, or a
    // failed or held job's that is not yet due. A file that changed meanwhile is taken at once.
    bool mayTake(const QString &path)
    {
        switch (jobs.availability(path, fileIdentity(path), now())) {
        case JobStates::Availability::Free:
            return true;
        case JobStates::Availability::ChangedSinceEnded:
            _log(QLatin1String("Spool file changed since its job ended, taking it up as a new job: ") + path);
            return true;
        case JobStates::Availability::InFlight:
        case JobStates::Availability::Waiting:
            break;
        }
        return false;
    }

    // The job stays, and is tried again after a growing wait, or at once when its file changes.
    void conversionFailed(const QString &path)
    {
        _log(QLatin1String("Conversion failed for: ") + path);
        const JobStates::Failure failure = jobs.conversionFailed(path, now());
        _log(QStringLiteral("Print job kept, tried again in %1 s or once its file changes (failed %2 %3): %4")
                 .arg(secondsText(failure.wait))
                 .arg(failure.tries)
                 .arg(failure.tries == 1 ? QStringLiteral("time") : QStringLiteral("times"))
                 .arg(path));
    }

    // Deletes the spool file unless it is no longer the one that was converted, and ends the
    // job. A file that cannot be deleted is kept out of later scans while it stays unchanged.
    void deleteSpoolFile(const QString &path, const std::optional<FileIdentity> &converted)
    {
        const std::optional<FileIdentity> current = fileIdentity(path);
        if (converted && current && *current != *converted) {
            _log(QLatin1String("Spool file changed since its conversion, left for its own job: ") + path);
            jobs.end(path);
            return;
        }
        const std::optional<QString> failure =
            steps.deleteSpoolFile ? steps.deleteSpoolFile(path) : deleteFile(path);
        if (!failure) {
            _log(QLatin1String("Deleted source: ") + path);
            jobs.end(path);
            return;
        }
        _log(QLatin1String("Delete failed: ") + *failure);
        if (converted && current) {
            jobs.endLeavingFile(path);
            _log(QLatin1String("Spool file kept out of later scans while it stays unchanged: ") + path);
        } else {
            jobs.end(path);
        }
    }

    // The job stays in flight, its file in the folder, while its PDF is in the page.
    static QCoro::Task<> deleteOncePageLetsGo(std::shared_ptr<Shared> shared, QString path,
                                              std::optional<FileIdentity> converted, QFuture<bool> pageLetGo)
    {
        const bool movedOn = co_await pageLetGo;
        if (movedOn) {
            shared->deleteSpoolFile(path, converted);
        } else {
            _log(QLatin1String("Spool file kept for the next start: ") + path);
            shared->jobs.end(path);
        }
    }

    // Holds the job back for its next try, however many it has had; true when it was not held
    // back before.
    bool holdBackAfterMiss(const QString &path, HoldReason reason)
    {
        const JobStates::HoldSchedule schedule{holdBack.firstWait, holdBack.steadyFor, holdBack.longestWait};
        const JobStates::Hold hold = jobs.handoverMissed(path, reason, schedule, now());
        const QString next = hold.wait ? QStringLiteral("next try in %1 s or once the dashboard is reached")
                                             .arg(secondsText(*hold.wait))
                                       : QStringLiteral("next try once the user signs in on the dashboard");
        _log(QStringLiteral("Hand-over failed, job held back: %1 (%2; try %3; %4)")
                 .arg(path, holdReasonText(reason))
                 .arg(hold.tries)
                 .arg(next));
        return hold.first;
    }
};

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

SpoolWatcher::SpoolWatcher(QString spoolFolder, QString wakePath, Steps steps, HoldBack holdBack,
                           QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->spoolFolder = std::move(spoolFolder);
    m_shared->wakePath = std::move(wakePath);
    m_shared->steps = std::move(steps);
    m_shared->holdBack = holdBack;
    m_shared->jobs.setConversionRetries({holdBack.conversionFirstWait, holdBack.conversionLongestWait});
    m_shared->owner = this;
    m_shared->events = new FolderEvents(m_shared->spoolFolder, isPrintJobName, this);
    connect(m_shared->events, &FolderEvents::arrived, this, &SpoolWatcher::requestScan);
    m_requestedScan = new QTimer(this);
    m_requestedScan->setSingleShot(true);
    m_requestedScan->setInterval(BurstGathering);
    connect(m_requestedScan, &QTimer::timeout, this, &SpoolWatcher::startRequestedScan);
    m_quietCheck = new QTimer(this);
    m_quietCheck->setSingleShot(true);
    connect(m_quietCheck, &QTimer::timeout, this, &SpoolWatcher::requestScan);
}

SpoolWatcher::~SpoolWatcher()
{
    stop();
}

QCoro::Task<bool> SpoolWatcher::_processSpoolFiles()
{
    return scan(m_shared);
}

void SpoolWatcher::_startPolling(std::chrono::milliseconds period)
{
    if (m_pollTimer)
        return;
    m_pollTimer = new QTimer(this);
    // A precise timer keeps the ticks on a fixed grid from its start.
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    m_pollTimer->setInterval(period);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        // Not awaited: a slow job must not hold back the next scan.
        (void)scan(m_shared);
    });
    m_pollTimer->start();
    // Nor need a file that arrived after the first scan had listed the folder.
    if (std::exchange(m_arrivedBeforePolling, false))
        requestScan();
    // A file the first scan held back need not wait for a tick.
    if (const std::optional<Clock::time_point> quietAt = m_shared->readiness.nextQuietAt())
        requestScanAt(*quietAt);
}

void SpoolWatcher::requestScan()
{
    // Before polling starts, only the scan under way (the first) takes jobs; whatever arrives
    // meanwhile is scanned for once polling starts.
    if (!m_pollTimer) {
        m_arrivedBeforePolling = true;
        return;
    }
    if (m_requestedScanRunning) {
        m_rescanRequested = true;
        return;
    }
    if (!m_requestedScan->isActive())
        m_requestedScan->start();
}

void SpoolWatcher::startRequestedScan()
{
    m_requestedScanRunning = true;
    QCoro::connect(scan(m_shared), this, [this](bool) {
        m_requestedScanRunning = false;
        if (std::exchange(m_rescanRequested, false))
            requestScan();
    });
}

void SpoolWatcher::requestScanAt(Clock::time_point due)
{
    if (!m_pollTimer)
        return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(due - Clock::now(), Clock::duration{}));
    if (!m_quietCheck->isActive() || wait < m_quietCheck->remainingTimeAsDuration())
        m_quietCheck->start(wait);
}

void SpoolWatcher::stop()
{
    m_shared->alive = false;
    m_requestedScan->stop();
    m_quietCheck->stop();
    if (m_pollTimer) {
        m_pollTimer->stop();
        delete m_pollTimer;
        m_pollTimer = nullptr;
    }
}

void SpoolWatcher::retryHeldJobs()
{
    m_shared->jobs.retryHeldNow(m_shared->now());
    requestScan();
}

bool SpoolWatcher::dropJob(const QString &spoolPath)
{
    if (!m_shared->jobs.mayDrop(spoolPath)) {
        _log(m_shared->jobs.state(spoolPath)
                 ? QLatin1String("Print job not dropped, it is being tried this moment: ") + spoolPath
                 : QLatin1String("Print job to drop is gone already: ") + spoolPath);
        return false;
    }
    _log(QLatin1String("Print job dropped by the user: ") + spoolPath);
    // As a sent job's: a PDF job's file is kept under its PDF's name.
    const std::optional<QString> failure =
        m_shared->steps.deleteSpoolFile ? m_shared->steps.deleteSpoolFile(spoolPath) : deleteFile(spoolPath);
    if (failure) {
        _log(QLatin1String("Delete failed: ") + *failure);
        m_shared->jobs.endLeavingFile(spoolPath);
        _log(QLatin1String("Spool file kept out of later scans while it stays unchanged: ") + spoolPath);
        return true;
    }
    _log(QLatin1String("Deleted source: ") + spoolPath);
    m_shared->jobs.end(spoolPath);
    return true;
}

QSet<QString> SpoolWatcher::processing() const
{
    return m_shared->jobs.inFlight();
}

const JobStates &SpoolWatcher::jobs() const
{
    return m_shared->jobs;
}

void SpoolWatcher::setClock(std::function<std::chrono::steady_clock::time_point()> now)
{
    m_shared->now = std::move(now);
}

QCoro::Task<bool> SpoolWatcher::scan(std::shared_ptr<Shared> shared)
{
    checkWakeSignal(shared->wakePath, shared->steps.showWindow, shared->steps.useActivationToken);

    const QDir folder(shared->spoolFolder);
    if (!folder.exists()) {
        if (!std::exchange(shared->reportedMissingFolder, true))
            _log(QLatin1String("Spool folder not found: ") + shared->spoolFolder);
        co_return false;
    }
    shared->reportedMissingFolder = false;

    // Each job's time is read once, with the listing, so a file vanishing meanwhile cannot upset
    // the order. The listing goes once the candidates are known: the jobs may take long.
    std::vector<SpoolCandidate> candidates;
    {
        // Read before the listing: every file announced complete by now is in it.
        shared->takeFolderEvents();
        SpoolListing listing = listPrintJobs(shared->spoolFolder);
        reportUnusableNames(shared->spoolFolder, listing.unusableNames, shared->reportedUnusableNames);
        reportOtherEntries(shared->spoolFolder, listing.otherEntries, shared->reportedOtherEntries);
        QSet<QString> listed;
        for (ListedJob &job : listing.jobs) {
            QString path = joinPath(shared->spoolFolder, job.name);
            listed.insert(path);
            if (shared->mayTake(path) && shared->isComplete(path))
                candidates.push_back({std::move(path), job.modified});
        }
        shared->readiness.keepOnly(listed);
        shared->jobs.keepOnly(listed);
    }
    for (const QString &path : shared->readiness.heldBackLongerThan(ConverterTimeLimit, shared->now()))
        _log(QStringLiteral("Spool file still being written after %1 s, left until it is complete: %2")
                 .arg(std::chrono::seconds(ConverterTimeLimit).count())
                 .arg(path));
    if (const std::optional<Clock::time_point> quietAt = shared->readiness.nextQuietAt();
        quietAt && shared->owner)
        shared->owner->requestScanAt(*quietAt);
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const SpoolCandidate &a, const SpoolCandidate &b) { return a.modified < b.modified; });
    shared->candidates.assign(std::make_move_iterator(candidates.begin()),
                              std::make_move_iterator(candidates.end()));
    candidates = {};
    const quint64 listing = ++shared->listings;

    bool anyDone = false;
    // A later scan's list is newer: the jobs left are its to take.
    while (listing == shared->listings && !shared->candidates.empty()) {
        const SpoolCandidate candidate = std::move(shared->candidates.front());
        shared->candidates.pop_front();
        const QString &path = candidate.path;
        // The list may be older than another scan's claim or deletion, or than a change.
        if (!QFileInfo::exists(path) || !shared->mayTake(path) || !shared->isComplete(path))
            continue;
        // The file as it is converted: only this version counts as handed over.
        const std::optional<FileIdentity> converted = fileIdentity(path);
        shared->jobs.start(path, converted);
        shared->readiness.forget(path);
        _log(QLatin1String("Found spool file: ") + path);

        HandoverOutcome outcome;
        try {
            const std::optional<QString> pdfPath = co_await shared->steps.convertToPdf(path);
            // After the page has gone, no try counts: the job is tried again at the next start.
            if (!shared->alive) {
                shared->jobs.release(path);
                _log(QLatin1String("Conversion failed for: ") + path);
                continue;
            }
            if (!pdfPath) {
                shared->conversionFailed(path);
                continue;
            }
            // Its writer was not done after all: this PDF may lack the rest.
            if (fileIdentity(path) != converted) {
                shared->jobs.release(path);
                _log(QLatin1String("Spool file changed during its conversion, taken again once complete: ") +
                     path);
                continue;
            }
            shared->jobs.handingOver(path);
            _log(QLatin1String("PDF ready: ") + *pdfPath);

            // The jobs' states may go before the hand-over ends. Formed before the wait: g++ 12
            // mishandles temporaries that need destroying inside a co_await expression.
            std::function<void(bool)> waitingForTurn = [weak = std::weak_ptr<Shared>(shared),
                                                        path](bool waiting) {
                if (const std::shared_ptr<Shared> locked = weak.lock())
                    locked->jobs.waitingForPage(path, waiting);
            };
            QCoro::Task<HandoverOutcome> handingOver =
                shared->steps.handOver(*pdfPath, candidate.modified, std::move(waitingForTurn));
            outcome = co_await std::move(handingOver);
        } catch (const std::exception &failure) {
            // The spool file stays; releasing the claim lets the next scan try it again rather
            // than leaving it stuck until a restart.
            shared->jobs.release(path);
            _log(QLatin1String("Job failed for: ") + path + QLatin1String(": ") +
                 QString::fromUtf8(failure.what()));
            co_return anyDone;
        }

        // After the page has gone, a PDF that did not reach it counts as no try: the job waits
        // for the next start, whatever its tries so far.
        if (!outcome.reachedPage() && !shared->alive) {
            shared->jobs.release(path);
            _log(QLatin1String("Spool file kept for the next start: ") + path);
            continue;
        }
        // The window comes up when the job is first held back: the user sees why a PDF did not
        // arrive (a login page, the browser's word on an unreachable dashboard). Its later tries
        // leave the user's work alone; the notice and the tray tell of it meanwhile.
        if (!outcome.reachedPage()) {
            if (shared->holdBackAfterMiss(path, outcome.missed))
                shared->steps.showWindow();
            continue;
        }
        if (outcome.pageLetGo) {
            shared->jobs.inPage(path);
            // The job ends once the page has sent its PDF: until then its spool file stays, so
            // that a program ended meanwhile hands it over again at its next start.
            (void)Shared::deleteOncePageLetsGo(shared, path, converted, *outcome.pageLetGo);
            shared->steps.showWindow();
            anyDone = true;
            continue;
        }
        shared->deleteSpoolFile(path, converted);
        shared->steps.showWindow();
        anyDone = true;
    }
    co_return anyDone;
}

} // namespace zentrova
