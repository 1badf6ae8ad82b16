#pragma once

#include "tray/trayicon.h"

#include <QString>

namespace zentrova {

// The program's one orderly end, the tray menu's "Exit": logs, takes the icon out of the
// notification area, releases the instance lock and ends the event loop with exit code 0.
// Nothing still running is waited for; converter processes die with the program and the spool
// files they were working on are taken up at the next start.
void _quitApp(TrayIcon &tray, const QString &lockPath);

} // namespace zentrova
