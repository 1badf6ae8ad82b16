#pragma once

#include "core/settings.h"
#include "pipeline/fileidentity.h"
#include "pipeline/handoveroutcome.h"
#include "pipeline/jobstates.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova {

struct JobEnd;
struct SpoolCandidate;

// How long a job whose hand-over missed the page is held back before its next try, and how
// long a job that could not be converted waits for its next try.
struct HoldBack {
    std::chrono::milliseconds firstWait = HandoverRetryWait;
    std::chrono::milliseconds steadyFor = HandoverRetrySteadyFor;
    std::chrono::milliseconds longestWait = HandoverRetryWaitLimit;
    std::chrono::milliseconds conversionFirstWait = ConversionRetryWait;
    std::chrono::milliseconds conversionLongestWait = ConversionRetryWaitLimit;
};

// Watches the spool folder: each new print job is converted to PDF and handed over to the
// sending page, after which the window comes up; its spool file is deleted once the page has let
// the PDF go (sent it, or moved on), and kept when the program ends before that. Once polling
// runs, a job arriving in the folder starts a scan at once, a burst of them one scan at a time;
// the ticks find whatever the folder's events missed. A file is taken only once complete
// (JobReadiness), and a file that changes while it is converted is taken again later. Scans
// overlap freely; the jobs' states (JobStates) keep every file to one job. A job that could not
// be converted keeps its spool file and is tried again after a growing wait, or at once when its
// file changes. A job whose PDF did not reach the page keeps its spool file and is held back, with
// no end to its tries, until the user navigates on the dashboard or its wait runs out (a job the
// dashboard sent to its login page waits for the user alone); the user may drop it. A spool file
// that could not be deleted after its hand-over is not taken up again while it stays unchanged.
//
// The folder's scan is SpoolScan's (spoolscan.h); each job it finds runs as one coroutine whose end
// is one change of the job's record (spooljob.cpp).
class SpoolWatcher : public QObject {
    Q_OBJECT

public:
    // The steps of a job's road that are other parts' work (and, for tests, the deletion).
    // Requests that return their result, not news: functions, not signals.
    struct Steps {
        // Returns the PDF's path, or nothing when no usable PDF came out.
        std::function<QCoro::Task<std::optional<QString>>(const QString &spoolPath)> convertToPdf;
        // printedAt: the spool file's time as listed (ListedJob::modified). The step calls
        // waitingForTurn(true) when the PDF has to wait for its turn at the page, and
        // waitingForTurn(false) when it gets it.
        std::function<QCoro::Task<HandoverOutcome>(const QString &pdfPath, qint64 printedAt,
                                                   std::function<void(bool)> waitingForTurn)>
            handOver;
        // Deletes a spool file and returns the failure's text, or nothing when it is gone.
        // Unset: the file system's own deletion.
        std::function<std::optional<QString>(const QString &spoolPath)> deleteSpoolFile;
    };

    SpoolWatcher(QString spoolFolder, Steps steps, HoldBack holdBack = {}, QObject *parent = nullptr);
    ~SpoolWatcher() override;

    // One scan. True when at least one job ran to its end.
    QCoro::Task<bool> _processSpoolFiles();

    // Starts a scan at every tick, without waiting for the previous one, and from now on also
    // when something arrives in the folder.
    void _startPolling(std::chrono::milliseconds period);

    // The page is going away: no more ticks, conversions that end from now on count as failed,
    // and a job whose PDF does not reach the page from now on keeps its spool file.
    void stop();

    // The user has reached a page of the dashboard: jobs held back after a failed hand-over are
    // taken up by the next scan, whatever their wait.
    void retryHeldJobs();

    // The user does not want the job sent: a job that failed to convert or is held back ends as a
    // sent one does (its spool file deleted). True when it was dropped.
    bool dropJob(const QString &spoolPath);

    // Spool paths whose jobs are under way.
    QSet<QString> processing() const;
    // Where each job stands; its changed() tells of every change.
    const JobStates &jobs() const;

    // The clock the jobs' waits are measured by; the steady clock unless a test sets its own.
    void setClock(std::function<std::chrono::steady_clock::time_point()> now);

Q_SIGNALS:
    // A scan begins (before it looks at the folder).
    void scanStarted();
    // A job's PDF is in the page, or a job was first held back: the user is to see the window.
    void windowWanted();

private:
    struct Shared;
    static QCoro::Task<bool> scan(std::shared_ptr<Shared> shared);
    static QCoro::Task<JobEnd> runJob(std::shared_ptr<Shared> shared, SpoolCandidate candidate,
                                      std::optional<FileIdentity> converted);

    // Starts a scan soon, unless one started so is still under way: then once it has ended.
    void requestScan();
    void startRequestedScan();
    // A file held back will have been quiet long enough then.
    void requestScanAt(std::chrono::steady_clock::time_point due);

    // Shared with the scans in flight, which may outlive this object.
    std::shared_ptr<Shared> m_shared;
    QTimer *m_pollTimer = nullptr;
    // Gathers the events of a burst into one scan.
    QTimer *m_requestedScan = nullptr;
    QTimer *m_quietCheck = nullptr;
    bool m_requestedScanRunning = false;
    bool m_rescanRequested = false;
    bool m_arrivedBeforePolling = false;
};

} // namespace zentrova
