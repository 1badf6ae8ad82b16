#include "tray/traytooltip.h"

#include "core/settings.h"

namespace zentrova {

QString trayTooltip(qsizetype waitingJobs)
{
    if (waitingJobs <= 0)
        return TrayTooltip;
    return TrayTooltip + QStringLiteral(" \u2013 ") + waitingJobsText(waitingJobs);
}

QString waitingJobsText(qsizetype waitingJobs)
{
    return waitingJobs == 1 ? QStringLiteral("1 print job waiting")
                            : QStringLiteral("%1 print jobs waiting").arg(waitingJobs);
}

} // namespace zentrova
