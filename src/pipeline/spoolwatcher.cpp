#include "pipeline/spoolwatcher.h"

#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "pipeline/spoollisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zentrova {

struct SpoolWatcher::Shared {
    QString spoolFolder;
    QString wakePath;
    Steps steps;
    QSet<QString> _processing;
    bool alive = true;
    // The missing folder is reported once, not at every tick.
    bool reportedMissingFolder = false;
    // Likewise each unusable name, for as long as it stays.
    QSet<QString> reportedUnusableNames;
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

} // namespace

SpoolWatcher::SpoolWatcher(QString spoolFolder, QString wakePath, Steps steps, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->spoolFolder = std::move(spoolFolder);
    m_shared->wakePath = std::move(wakePath);
    m_shared->steps = std::move(steps);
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
}

void SpoolWatcher::stop()
{
    m_shared->alive = false;
    if (m_pollTimer) {
        m_pollTimer->stop();
        delete m_pollTimer;
        m_pollTimer = nullptr;
    }
}

QSet<QString> SpoolWatcher::processing() const
{
    return m_shared->_processing;
}

QCoro::Task<bool> SpoolWatcher::scan(std::shared_ptr<Shared> shared)
{
    checkWakeSignal(shared->wakePath, shared->steps.showWindow);

    const QDir folder(shared->spoolFolder);
    if (!folder.exists()) {
        if (!std::exchange(shared->reportedMissingFolder, true))
            _log(QLatin1String("Spool folder not found: ") + shared->spoolFolder);
        co_return false;
    }
    shared->reportedMissingFolder = false;

    // Each job's time is read once, with the listing, so a file vanishing meanwhile cannot upset
    // the order.
    struct Candidate {
        QString path;
        qint64 modified;
    };
    SpoolListing listing = listPrintJobs(shared->spoolFolder);
    reportUnusableNames(shared->spoolFolder, listing.unusableNames, shared->reportedUnusableNames);
    std::vector<Candidate> candidates;
    for (ListedJob &job : listing.jobs) {
        QString path = joinPath(shared->spoolFolder, job.name);
        if (!shared->_processing.contains(path))
            candidates.push_back({std::move(path), job.modified});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.modified < b.modified; });

    bool anyDone = false;
    for (const Candidate &candidate : candidates) {
        const QString &path = candidate.path;
        // The list may be older than another scan's claim or deletion.
        if (shared->_processing.contains(path) || !QFileInfo::exists(path))
            continue;
        shared->_processing.insert(path);
        _log(QLatin1String("Found spool file: ") + path);

        try {
            const std::optional<QString> pdfPath = co_await shared->steps.convertToPdf(path);
            if (!pdfPath || !shared->alive) {
                shared->_processing.remove(path);
                _log(QLatin1String("Conversion failed for: ") + path);
                continue;
            }
            _log(QLatin1String("PDF ready: ") + *pdfPath);

            co_await shared->steps.handOver(*pdfPath);
        } catch (const std::exception &failure) {
            // The spool file stays; releasing the claim lets the next scan try it again rather
            // than leaving it stuck until a restart.
            shared->_processing.remove(path);
            _log(QLatin1String("Job failed for: ") + path + QLatin1String(": ") +
                 QString::fromUtf8(failure.what()));
            co_return anyDone;
        }

        QFile spoolFile(path);
        if (spoolFile.remove())
            _log(QLatin1String("Deleted source: ") + path);
        else
            _log(QLatin1String("Delete failed: ") + spoolFile.errorString());

        shared->_processing.remove(path);
        shared->steps.showWindow();
        anyDone = true;
    }
    co_return anyDone;
}

} // namespace zentrova
