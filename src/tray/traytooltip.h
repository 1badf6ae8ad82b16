#pragma once

#include "tray/jobsinsight.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zentrova {

// The tray icon's text: the program's name, the print jobs that wait, counted by what they wait
// for (their turn at the sending page, the dashboard and why, a conversion), and further news (a
// start that failed), each after a dash.
QString trayTooltip(const JobsInSight &jobs, const QStringList &news = {});

// "1 print job waiting", "2 print jobs waiting".
QString waitingJobsText(qsizetype waitingJobs);

} // namespace zentrova
