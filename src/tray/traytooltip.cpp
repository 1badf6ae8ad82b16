/*
 * Composes the tray tooltip from a snapshot of the jobs, adding a part to the program's name only
 * for causes that have jobs.
 */
#include "tray/traytooltip.h"

#include "core/settings.h"
#include "tray/jobnotice.h"

namespace zentrova {

namespace {

QString jobsText(qsizetype jobs)
{
    return jobs == 1 ? QStringLiteral("1 print job") : QStringLiteral("%1 print jobs").arg(jobs);
}

} // namespace

QString trayTooltip(const JobsInSight &jobs, const QStringList &news)
{
    QStringList parts{TrayTooltip};
    if (!jobs.waitingForPage.isEmpty())
        parts.append(waitingJobsText(jobs.waitingForPage.size()));
    // The list sets the order of the parts, and a further HoldReason has to be added here to be
    // counted. A job without a reason equals none of them, so it falls to the conversion count
    // below.
    for (const HoldReason reason : {HoldReason::SignedOut, HoldReason::Unreachable, HoldReason::Refused}) {
        const qsizetype held = std::count_if(jobs.waiting.cbegin(), jobs.waiting.cend(),
                                             [reason](const auto &job) { return job.heldFor == reason; });
        if (held > 0)
            parts.append(jobsText(held) + QStringLiteral(" held back: ") +
                         JobNotice::holdReasonText(reason, held));
    }
    const qsizetype failed = std::count_if(jobs.waiting.cbegin(), jobs.waiting.cend(),
                                           [](const auto &job) { return !job.heldFor; });
    if (failed > 0)
        parts.append(jobsText(failed) + QStringLiteral(" could not be converted"));
    parts.append(news);
    // One job waiting for the page and two unconverted give the name, "1 print job waiting" and "2
    // print jobs could not be converted", then the news.
    return parts.join(QStringLiteral(" \u2013 "));
}

QString waitingJobsText(qsizetype waitingJobs)
{
    return waitingJobs == 1 ? QStringLiteral("1 print job waiting")
                            : QStringLiteral("%1 print jobs waiting").arg(waitingJobs);
}

} // namespace zentrova
