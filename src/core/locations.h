#pragma once

#include <QString>
#include <QUrl>

namespace zentrova {

// Where the program keeps and finds its files. The per-user paths are formed from the
// environment each time they are asked for, so they follow a changed APPDATA.

// APPDATA (name matched in any case) or, when unset, the platform's per-user data folder.
QString appDataBase();

QString DataFolder();
QString _logPath();
QString _lockPath();
QString _wakePath();
QString SpoolFolder();

// The folder beside the executable where the converters are installed, ending in a separator.
QString converterFolder();
QString trayIconCopyPath();

// Joins path pieces with the platform's separator, without normalising them.
QString joinPath(const QString &folder, const QString &name);

QUrl DashboardHost();
QUrl LoginPage();
QUrl SendingPage();

} // namespace zentrova
