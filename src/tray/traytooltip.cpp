#include "tray/traytooltip.h"

#include "core/settings.h"

namespace zentrova {

QString trayTooltip(qsizetype waitingJobs, const QStringList &news)
{
    QStringList parts{TrayTooltip};
    if (waitingJobs > 0)
        parts.append(waitingJobsText(waitingJobs));
    parts.append(news);
    return parts.join(QStringLiteral(" \u2013 "));
}

QString waitingJobsText(qsizetype waitingJobs)
{
    return waitingJobs == 1 ? QStringLiteral("1 print job waiting")
                            : QStringLiteral("%1 print jobs waiting").arg(waitingJobs);
}

} // namespace zentrova
