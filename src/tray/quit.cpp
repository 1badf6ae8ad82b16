/*
 * Runs the exit steps in sequence; exit() only tells the event loop to return, so the caller
 * continues.
 */
#include "tray/quit.h"

#include "core/diagnosticlog.h"
#include "core/instanceguard.h"

#include <QCoreApplication>

namespace zentrova {

void _quitApp(TrayIcon &tray, const QString &lockPath)
{
    _log(QStringLiteral("Quitting"));
    tray.remove();
    releaseInstanceLock(lockPath);
    QCoreApplication::exit(0);
}

} // namespace zentrova
