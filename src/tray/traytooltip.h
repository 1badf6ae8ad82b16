#pragma once

#include <QString>
#include <QtGlobal>

namespace zentrova {

// The tray icon's text: the program's name, and how many print jobs wait for the sending page.
QString trayTooltip(qsizetype waitingJobs);

// "1 print job waiting", "2 print jobs waiting".
QString waitingJobsText(qsizetype waitingJobs);

} // namespace zentrova
