#include "tray/traytooltip.h"

#include "core/settings.h"

namespace zentrova {

QString trayTooltip(qsizetype waitingJobs)
{
    if (waitingJobs <= 0)
        return TrayTooltip;
    const QString jobs =
        waitingJobs == 1 ? QStringLiteral("1 print job") : QStringLiteral("%1 print jobs").arg(waitingJobs);
    return TrayTooltip + QStringLiteral(" \u2013 ") + jobs + QStringLiteral(" waiting");
}

} // namespace zentrova
