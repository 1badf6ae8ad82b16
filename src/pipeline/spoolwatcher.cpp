#include "pipeline/spoolwatcher.h"

#include "core/diagnosticlog.h"
#include "pipeline/folderevents.h"
#include "pipeline/jobkind.h"
#include "pipeline/spoolwatchershared.h"

#include <QCoroTask>
#include <QFileInfo>

#include <algorithm>

namespace zentrova {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a program writing a burst of jobs to have written the next, short enough to
// go unnoticed.
constexpr std::chrono::milliseconds BurstGathering{10};

} // namespace

SpoolWatcher::Shared::Shared(QString spoolFolder, FolderEvents *events, Steps steps, HoldBack holdBack)
    : steps(std::move(steps))
    , holdBack(holdBack)
    , scan(std::move(spoolFolder), events)
{
    jobs.setConversionRetries({holdBack.conversionFirstWait, holdBack.conversionLongestWait});
}

SpoolWatcher::SpoolWatcher(QString spoolFolder, Steps steps, HoldBack holdBack, QObject *parent)
    : QObject(parent)
{
    auto *events = new FolderEvents(spoolFolder, isPrintJobName, this);
    connect(events, &FolderEvents::arrived, this, &SpoolWatcher::requestScan);
    m_shared = std::make_shared<Shared>(std::move(spoolFolder), events, std::move(steps), holdBack);
    m_shared->owner = this;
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
    if (const std::optional<Clock::time_point> quietAt = m_shared->scan.readiness().nextQuietAt())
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
    const std::optional<QString> failure = m_shared->removeSpoolFile(spoolPath);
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
    if (shared->owner)
        Q_EMIT shared->owner->scanStarted();
    std::optional<std::vector<SpoolCandidate>> listed = shared->scan.list(shared->jobs, shared->now());
    if (!listed)
        co_return false;
    if (const std::optional<Clock::time_point> quietAt = shared->scan.readiness().nextQuietAt();
        quietAt && shared->owner)
        shared->owner->requestScanAt(*quietAt);
    shared->candidates.assign(std::make_move_iterator(listed->begin()),
                              std::make_move_iterator(listed->end()));
    listed.reset();
    const quint64 listing = ++shared->listings;

    bool anyDone = false;
    // A later scan's list is newer: the jobs left are its to take.
    while (listing == shared->listings && !shared->candidates.empty()) {
        SpoolCandidate candidate = std::move(shared->candidates.front());
        shared->candidates.pop_front();
        const QString path = candidate.path;
        // The list may be older than another scan's claim or deletion, or than a change.
        if (!QFileInfo::exists(path) || !shared->scan.mayTake(path, shared->jobs, shared->now()))
            continue;
        // The file as it is converted: only this version counts as handed over.
        const std::optional<FileIdentity> converted = fileIdentity(path);
        shared->jobs.start(path, converted);
        shared->scan.readiness().forget(path);
        _log(QLatin1String("Found spool file: ") + path);

        QCoro::Task<JobEnd> running = runJob(shared, std::move(candidate), converted);
        JobEnd end = co_await std::move(running);
        const bool failed = end.kind == JobEnd::Kind::Failed;
        anyDone = shared->endJob(path, converted, std::move(end)) || anyDone;
        if (failed)
            co_return anyDone;
    }
    co_return anyDone;
}

} // namespace zentrova
