#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zentrova {

// The tray icon's text: the program's name, how many print jobs wait for the sending page, and
// further news (jobs that could not be converted, a start that failed), each after a dash.
QString trayTooltip(qsizetype waitingJobs, const QStringList &news = {});

// "1 print job waiting", "2 print jobs waiting".
QString waitingJobsText(qsizetype waitingJobs);

} // namespace zentrova
