#pragma once

#include "core/windowcontrol.h"
#include "tray/trayicon.h"

#include <QString>

#include <functional>

namespace zentrova {

// Where the tray icon's image comes from.
struct TrayIconSource {
    QString asset;      // the icon built into the program
    QString copy;       // where the icon is copied for the tray on every start
    QString executable; // stands in when the built-in icon cannot be read
};

// The program's own icon, copied to the system temporary folder.
TrayIconSource defaultTrayIconSource();

// Copies the built-in icon to its copy path and returns the copy's path. When the copy cannot
// be written the built-in icon is used where it is; when it cannot even be read, the
// executable's path. Nothing is logged either way: the icon still comes up.
QString prepareTrayIconPath(const TrayIconSource &source);

// Puts the icon with its menu into the notification area and routes its events: a click or
// double-click brings the window up, a right-click opens the menu, "Exit" runs quitApp (the
// menu item's own action, as a QAction's).
// When the tray cannot be set up, logs why and shows the window instead, so the user can still
// reach the program; only a failure to show the window reaches the caller.
void _setupTray(TrayIcon &tray, WindowControl &window, const TrayIconSource &source,
                std::function<void()> quitApp);

} // namespace zentrova
