// One print job's road: its conversion, its hand-over to the sending page, and how its record
// ends.
#include "pipeline/spooljob.h"

#include "core/diagnosticlog.h"
#include "pipeline/jobkind.h"
#include "pipeline/pdfoutput.h"
#include "pipeline/spoolwatchershared.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>

namespace zentrova {

namespace {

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

} // namespace

QCoro::Task<JobEnd> SpoolWatcher::runJob(std::shared_ptr<Shared> shared, SpoolCandidate candidate,
                                         std::optional<FileIdentity> converted)
{
    const QString &path = candidate.path;
    HandoverOutcome outcome;
    try {
        const std::optional<QString> pdfPath = co_await shared->steps.convertToPdf(path);
        // After the page has gone, no try counts: the job is tried again at the next start.
        if (!shared->alive)
            co_return JobEnd{JobEnd::Kind::Released, QLatin1String("Conversion failed for: ") + path};
        if (!pdfPath)
            co_return JobEnd{JobEnd::Kind::ConversionFailed};
        // Its writer was not done after all: this PDF may lack the rest.
        if (fileIdentity(path) != converted)
            co_return JobEnd{
                JobEnd::Kind::Released,
                QLatin1String("Spool file changed during its conversion, taken again once complete: ") +
                    path};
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
        co_return JobEnd{JobEnd::Kind::Failed, QLatin1String("Job failed for: ") + path +
                                                   QLatin1String(": ") + QString::fromUtf8(failure.what())};
    }

    // After the page has gone, a PDF that did not reach it counts as no try: the job waits
    // for the next start, whatever its tries so far.
    if (!outcome.reachedPage() && !shared->alive)
        co_return JobEnd{JobEnd::Kind::Released,
                         QLatin1String("Spool file kept for the next start: ") + path};
    if (!outcome.reachedPage())
        co_return JobEnd{JobEnd::Kind::Missed, {}, outcome.missed};
    if (outcome.pageLetGo)
        co_return JobEnd{JobEnd::Kind::InPage, {}, {}, outcome.pageLetGo};
    co_return JobEnd{JobEnd::Kind::Delivered};
}

bool SpoolWatcher::Shared::endJob(const QString &path, const std::optional<FileIdentity> &converted,
                                  JobEnd end)
{
    switch (end.kind) {
    case JobEnd::Kind::Released:
    case JobEnd::Kind::Failed:
        // The spool file stays; releasing the claim lets the next scan try it again rather than
        // leaving it stuck until a restart.
        jobs.release(path);
        _log(end.line);
        return false;
    case JobEnd::Kind::ConversionFailed:
        conversionFailed(path);
        return false;
    case JobEnd::Kind::Missed:
        // The window comes up when the job is first held back: the user sees why a PDF did not
        // arrive (a login page, the browser's word on an unreachable dashboard). Its later tries
        // leave the user's work alone; the notice and the tray tell of it meanwhile.
        if (holdBackAfterMiss(path, end.missed))
            wantWindow();
        return false;
    case JobEnd::Kind::InPage:
        jobs.inPage(path);
        // The job ends once the page has sent its PDF: until then its spool file stays, so
        // that a program ended meanwhile hands it over again at its next start.
        (void)deleteOncePageLetsGo(shared_from_this(), path, converted, *end.pageLetGo);
        wantWindow();
        return true;
    case JobEnd::Kind::Delivered:
        break;
    }
    deleteSpoolFile(path, converted);
    wantWindow();
    return true;
}

std::optional<QString> SpoolWatcher::Shared::removeSpoolFile(const QString &path)
{
    return steps.deleteSpoolFile ? steps.deleteSpoolFile(path) : deleteFile(path);
}

void SpoolWatcher::Shared::wantWindow()
{
    if (owner)
        Q_EMIT owner->windowWanted();
}

// The job stays, and is tried again after a growing wait, or at once when its file changes.
void SpoolWatcher::Shared::conversionFailed(const QString &path)
{
    _log(QLatin1String("Conversion failed for: ") + path);
    const JobStates::Failure failure = jobs.conversionFailed(path, now());
    _log(QStringLiteral("Print job kept, tried again in %1 s or once its file changes (failed %2 %3): %4")
             .arg(secondsText(failure.wait))
             .arg(failure.tries)
             .arg(failure.tries == 1 ? QStringLiteral("time") : QStringLiteral("times"))
             .arg(path));
}

// Holds the job back for its next try, however many it has had; true when it was not held back
// before.
bool SpoolWatcher::Shared::holdBackAfterMiss(const QString &path, HoldReason reason)
{
    const JobStates::HoldSchedule schedule{holdBack.firstWait, holdBack.steadyFor, holdBack.longestWait};
    const JobStates::Hold hold = jobs.handoverMissed(path, reason, schedule, now());
    const QString next =
        hold.wait
            ? QStringLiteral("next try in %1 s or once the dashboard is reached").arg(secondsText(*hold.wait))
            : QStringLiteral("next try once the user signs in on the dashboard");
    _log(QStringLiteral("Hand-over failed, job held back: %1 (%2; try %3; %4)")
             .arg(path, holdReasonText(reason))
             .arg(hold.tries)
             .arg(next));
    return hold.first;
}

// Deletes the spool file unless it is no longer the one that was converted, and ends the job. A
// file that cannot be deleted is kept out of later scans while it stays unchanged.
void SpoolWatcher::Shared::deleteSpoolFile(const QString &path, const std::optional<FileIdentity> &converted)
{
    const std::optional<FileIdentity> current = fileIdentity(path);
    if (converted && current && *current != *converted) {
        _log(QLatin1String("Spool file changed since its conversion, left for its own job: ") + path);
        jobs.end(path);
        return;
    }
    const std::optional<QString> failure = removeSpoolFile(path);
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
QCoro::Task<> SpoolWatcher::Shared::deleteOncePageLetsGo(std::shared_ptr<Shared> shared, QString path,
                                                         std::optional<FileIdentity> converted,
                                                         QFuture<bool> pageLetGo)
{
    const bool movedOn = co_await pageLetGo;
    if (movedOn) {
        shared->deleteSpoolFile(path, converted);
    } else {
        _log(QLatin1String("Spool file kept for the next start: ") + path);
        shared->jobs.end(path);
    }
}

} // namespace zentrova
